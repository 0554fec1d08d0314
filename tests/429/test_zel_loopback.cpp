// End to end: a message sent on a transmit channel of module A arrives on a
// receive channel of module B through the transmitter's wiring, and is read
// back with Read_Next_Data_Zel: on the simulated board (the driver maps both
// banks) and on a Rimo box over UDP.
#include "Zel429Boards.h"
#include "firmware/Arinc429Transmitter.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr usint kTxChannel = 4;
constexpr usint kRxChannel = 0;
constexpr usint kPasses = 20;
constexpr usint kMessageWords = 5;
constexpr size_t kExpected = size_t{kPasses} * kMessageWords;

// Sends a five-word message kPasses times from (device, txModule) to
// (device, rxModule) and checks every entry that arrives.
void LoopBack(WORD device, WORD txModule, WORD rxModule) {
    const int hTx = Init_Module_Zel(device, txModule, 1 << kTxChannel, 1 << kTxChannel);
    ASSERT_GE(hTx, 0);
    const int hRx = Init_Module_Zel(device, rxModule, 1 << kRxChannel, 0);
    ASSERT_GE(hRx, 0);
    ASSERT_EQ(Setup_Receive_Channel_Zel(hRx, kRxChannel, 1, 300), 0);
    ASSERT_EQ(Setup_Transmit_Channel_Zel(hTx, kTxChannel, 1, 3, kPasses), 0);
    ASSERT_EQ(Allocate_Message_Zel(hTx, kTxChannel, kMessageWords), 1);
    std::vector<usint> data;
    for (usint i = 0; i < kMessageWords; ++i) {
        data.push_back(0x1234);
        data.push_back(static_cast<usint>(0x5670 + i));
    }
    ASSERT_EQ(Load_Message_Zel(hTx, kTxChannel, 1, 0, kMessageWords, 4, 10, data.data()), 0);
    ASSERT_EQ(Start_Channel_Zel(hRx, kRxChannel), 0);
    ASSERT_EQ(Start_Channel_Zel(hTx, kTxChannel), 0);

    std::vector<SEQ_DATA> got;
    int overwritten = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < kExpected && std::chrono::steady_clock::now() < deadline) {
        SEQ_DATA batch[16];
        const int n = Read_Next_Data_Zel(hRx, kRxChannel, 16, reinterpret_cast<usint*>(batch), &overwritten);
        ASSERT_GE(n, 0);
        got.insert(got.end(), batch, batch + n);
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(got.size(), kExpected);
    EXPECT_EQ(overwritten, 0);
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].DataHi, 0x1234) << k;
        EXPECT_EQ(got[k].DataLo, 0x5670 + k % kMessageWords) << k;
        EXPECT_EQ(got[k].Status & 0xFF, 0x81) << k;
    }
    EXPECT_EQ(Read_Tx_Total_Words_Sent_Zel(hTx, kTxChannel), static_cast<int>(kExpected));
    EXPECT_EQ(Read_Tx_Loop_Cnt_Zel(hTx, kTxChannel), 0) << "every pass counted down";
    EXPECT_EQ(Read_Rcvd_Data_Word_Cnt_Zel(hRx, kRxChannel), static_cast<int>(kExpected));
    EXPECT_EQ(Stop_Channel_Zel(hTx, 10), 0);
    EXPECT_EQ(Stop_Channel_Zel(hRx, 10), 0);
}

class LocalLoopBack : public Zel429Local {
protected:
    std::unique_ptr<vhlsim::Arinc429Transmitter> tx;
};

TEST_F(LocalLoopBack, MessageArrivesOnTheOtherModule) {
    Plug(0);
    vhlsim::Arinc429Model& rx = Plug(4);
    tx = std::make_unique<vhlsim::Arinc429Transmitter>(sim->Bank(kDev, BankOf(0)), kBankLength);
    tx->wire(kTxChannel, rx, kRxChannel);
    stepper.add(tx.get());
    LoopBack(kDev, 0, 4);
}

class BoxLoopBack : public Zel429Box {
protected:
    void TearDown() override {
        stepper.stop();
        Zel429Box::TearDown();
    }
    std::unique_ptr<vhlsim::Arinc429Transmitter> tx;
    ModelStepper stepper;
};

TEST_F(BoxLoopBack, MessageArrivesOnTheOtherModule) {
    tx = std::make_unique<vhlsim::Arinc429Transmitter>(box->image(1), box->imageSize(1));
    tx->wire(kTxChannel, *models[0], kRxChannel);
    stepper.add(tx.get());
    LoopBack(kBox, 1, 0);
}

}  // namespace
