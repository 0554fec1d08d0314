// End to end: a message sent on a transmit channel of module A arrives on a
// receive channel of module B through the transmitter's wiring, and is read
// back with Read_Next_Data_Zel: on the simulated board (the driver maps both
// banks) and on a Rimo box over UDP.
#include "Zel429Boards.h"

#include <chrono>
#include <vector>

namespace {

constexpr usint kTxChannel = 4;
constexpr usint kRxChannel = 0;
constexpr usint kPasses = 20;
constexpr size_t kExpected = size_t{kPasses} * kMessageWords;

// Sends the message kPasses times from (device, txModule) to (device,
// rxModule) and checks every entry that arrives.
void LoopBack(WORD device, WORD txModule, WORD rxModule) {
    const int hTx = OpenTransmitter(device, txModule, kTxChannel);
    ASSERT_GE(hTx, 0);
    const int hRx = Init_Module_Zel(device, rxModule, 1 << kRxChannel, 0);
    ASSERT_GE(hRx, 0);
    ASSERT_EQ(Setup_Receive_Channel_Zel(hRx, kRxChannel, 1, 300), 0);
    ASSERT_EQ(Start_Channel_Zel(hRx, kRxChannel), 0);
    ASSERT_NO_FATAL_FAILURE(StartMessage(hTx, kTxChannel, kPasses));

    std::vector<SEQ_DATA> got;
    int overwritten = 0;
    ASSERT_NO_FATAL_FAILURE(ReadEntries(got, kExpected, std::chrono::seconds(20), [&](SEQ_DATA* batch, usint room) {
        return Read_Next_Data_Zel(hRx, kRxChannel, room, reinterpret_cast<usint*>(batch), &overwritten);
    }));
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

class LocalLoopBack : public Zel429Local {};

TEST_F(LocalLoopBack, MessageArrivesOnTheOtherModule) {
    Plug(0);
    PlugTransmitter(0, kTxChannel, Plug(4), {kRxChannel});
    LoopBack(kDev, 0, 4);
}

class BoxLoopBack : public Zel429Box {};

TEST_F(BoxLoopBack, MessageArrivesOnTheOtherModule) {
    PlugTransmitter(1, kTxChannel, *models[0], {kRxChannel});
    LoopBack(kBox, 1, 0);
}

}  // namespace
