// Merged receive mode end to end, through the firmware models: words sent
// by a transmitter and wired to several receive channels arrive in one ring
// in order, on a simulated board and on a Rimo box over UDP; the polling
// reader when the module rewrites an entry under it; the DMA shadow reader
// on the simulated driver; and receive interrupts that wake a kernel wait
// or reach the box's interrupt counter.
#include "Zel429Boards.h"
#include "deviceio.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr usint kTx = 4;
constexpr unsigned kReceivers = 3;     // receive channels 0 to 2, all wired to kTx
constexpr usint kPasses = 4;
constexpr size_t kExpected = size_t{kPasses} * kMessageWords * kReceivers;

uint32_t Seq(unsigned i) { return 0x3C000000u | i; }

// Merged mode with a ring of n entries on the receivers 0 to 2 of h.
void MergedMode(int h, usint n, usint wrap) {
    ASSERT_EQ(Set_Global_Storage_Mode_Zel(h, 2), 0);
    ASSERT_EQ(Setup_Merge_Mode_Zel(h, n, wrap), 0);
    for (usint ch = 0; ch < kReceivers; ++ch) ASSERT_EQ(Start_Channel_Zel(h, ch), 0);
    ASSERT_EQ(Read_Global_Start_Zel(h) & 0x7, 0x7);
}

// kPasses of the message on (device, txModule) reach every receiver of
// (device, rxModule); the ring holds each word three times, channel 0, 1, 2
// in turn.
void MergedLoopBack(WORD device, WORD txModule, WORD rxModule) {
    const int hTx = OpenTransmitter(device, txModule, kTx);
    ASSERT_GE(hTx, 0);
    const int hRx = Init_Module_Zel(device, rxModule, 0x7, 0);
    ASSERT_GE(hRx, 0);
    MergedMode(hRx, 200, 1);
    ASSERT_NO_FATAL_FAILURE(StartMessage(hTx, kTx, kPasses));

    std::vector<SEQ_DATA> got;
    int overwritten = 0;
    ASSERT_NO_FATAL_FAILURE(ReadEntries(got, kExpected, std::chrono::seconds(20), [&](SEQ_DATA* batch, usint room) {
        return Read_Next_Merge_Data_Zel(hRx, room, reinterpret_cast<usint*>(batch), &overwritten);
    }));
    ASSERT_EQ(got.size(), kExpected);
    EXPECT_EQ(overwritten, 0);
    for (size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(got[k].DataHi, 0x1234);
        EXPECT_EQ(got[k].DataLo, 0x5670 + (k / kReceivers) % kMessageWords);
        EXPECT_EQ(got[k].Status, (k % kReceivers) << 8 | 0x81) << "channel in turn";
    }
    EXPECT_EQ(Read_Merge_Rcvd_Word_Cnt_Zel(hRx), static_cast<int>(kExpected));
    EXPECT_EQ(Stop_Channel_Zel(hTx, 10), 0);
    EXPECT_EQ(Stop_Channel_Zel(hRx, 10), 0);
}

class LocalMerge : public Zel429Local {
protected:
    static constexpr int kRxModule = 4;
};

TEST_F(LocalMerge, WiredChannelsArriveInOneRingInOrder) {
    Plug(0);
    PlugTransmitter(0, kTx, Plug(kRxModule), {0, 1, 2});
    MergedLoopBack(kDev, 0, kRxModule);
}

class BoxMerge : public Zel429Box {};

TEST_F(BoxMerge, WiredChannelsArriveInOneRingInOrder) {
    PlugTransmitter(1, kTx, *models[0], {0, 1, 2});
    MergedLoopBack(kBox, 1, 0);
}

// A module that starts to rewrite one entry of the merged ring (its status
// cleared) while the host reads that entry's body.
class TearingModel : public vhlsim::Arinc429Model {
public:
    using Arinc429Model::Arinc429Model;
    void tearAt(uint32_t entry) { mTear = entry; }
    void onRead(uint32_t offset, uint32_t length) override {
        Arinc429Model::onRead(offset, length);
        if (mTear != 0 && offset == mTear) {
            setWord(mTear + 8, 0);
            mTear = 0;
        }
    }

private:
    uint32_t mTear = 0;
};

class BoxFastReader : public Zel429Box {
protected:
    void SetUp() override {
        Zel429Box::SetUp();
        box->plugModel(0, nullptr);
        models[0] = std::make_unique<TearingModel>(box->image(0), box->imageSize(0));
        box->plugModel(0, models[0].get());
    }
    TearingModel& model() { return static_cast<TearingModel&>(*models[0]); }
};

// The entries completed before the torn one are returned, and the torn one
// waits for the next call.
TEST_F(BoxFastReader, EntryRewrittenDuringTheCopyEndsTheCallWithTheEntriesTaken) {
    const int h = Init_Module_Zel(kBox, 0, 0x7, 0);
    ASSERT_GE(h, 0);
    for (unsigned torn : {0u, 2u}) {
        SCOPED_TRACE(torn);
        MergedMode(h, 10, 1);
        const uint16_t start = cardzel[h].mergestart;
        for (unsigned i = 0; i < 4; ++i) ASSERT_TRUE(models[0]->receive(i % kReceivers, Seq(i)));
        model().tearAt(start + 10 * torn);
        usint buf[5 * 10];
        int overwritten = 7;
        EXPECT_EQ(Read_Next_Merge_Fast_Zel(h, 10, buf, &overwritten), static_cast<int>(torn));
        EXPECT_EQ(overwritten, -1);
        EXPECT_EQ(cardzel[h].cur_read_ptr[10], start + 10 * torn) << "the torn entry is not passed";
        for (unsigned i = 0; i < torn; ++i) EXPECT_EQ(buf[5 * i + 1], static_cast<usint>(Seq(i))) << i;
    }
}

// The DMA shadow on the simulated driver: blocks read at once, at most 409
// entries a block, statuses handed back to the module.
class LocalDmaShadow : public Zel429Local {
protected:
    void SetUp() override {
        Zel429Local::SetUp();
        model = &Plug(4);
        handle = Init_Module_Zel(kDev, 4, 0x7, 0);
        ASSERT_GE(handle, 0);
    }
    void Deliver(unsigned count) {
        for (unsigned i = 0; i < count; ++i, ++next) ASSERT_TRUE(model->receive(next % kReceivers, Seq(next)));
    }
    std::vector<uint32_t> Take(usint want) {
        std::vector<usint> buf(5 * static_cast<size_t>(want));
        usint n = 0;
        EXPECT_EQ(Read_DmaShadowBuffer_Merge_Zel(handle, want, buf.data(), &n), 0);
        std::vector<uint32_t> out;
        for (usint i = 0; i < n; ++i) {
            EXPECT_EQ(buf[5 * i + 4] & 0xFF, 0x81);
            out.push_back(static_cast<uint32_t>(buf[5 * i]) << 16 | buf[5 * i + 1]);
        }
        return out;
    }
    static std::vector<uint32_t> Range(unsigned first, unsigned count) {
        std::vector<uint32_t> v;
        for (unsigned i = 0; i < count; ++i) v.push_back(Seq(first + i));
        return v;
    }
    vhlsim::Arinc429Model* model = nullptr;
    int handle = -1;
    unsigned next = 0;
};

TEST_F(LocalDmaShadow, BlocksAreReadAndHandedBack) {
    MergedMode(handle, 1000, 1);
    const uint16_t start = cardzel[handle].mergestart;
    Deliver(5);
    const size_t transfers = sim->Count(kDev, vhlsim::SimCall::Read);
    ASSERT_EQ(Load_DmaShadowBuffer_Merge_Zel(handle), 0);
    EXPECT_EQ(sim->Count(kDev, vhlsim::SimCall::Read), transfers + 1) << "one block transfer";
    EXPECT_EQ(Take(2), Range(0, 2));
    EXPECT_EQ(Take(10), Range(2, 3));
    EXPECT_TRUE(Take(10).empty());
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(Word(4, start + 10 * i + 8), 0) << "status handed back " << i;
    EXPECT_EQ(cardzel[handle].cur_read_ptr[10], start + 50);

    ASSERT_EQ(Load_DmaShadowBuffer_Merge_Zel(handle), 0);
    EXPECT_TRUE(Take(10).empty()) << "nothing new";

    // A block holds at most 4,096 bytes: 409 entries after the read position.
    Deliver(500);
    ASSERT_EQ(Load_DmaShadowBuffer_Merge_Zel(handle), 0);
    EXPECT_EQ(Take(1000), Range(5, 409));
    ASSERT_EQ(Load_DmaShadowBuffer_Merge_Zel(handle), 0);
    EXPECT_EQ(Take(1000), Range(414, 91));
}

TEST_F(LocalDmaShadow, ReopenForgetsALoadedBlock) {
    MergedMode(handle, 100, 1);
    Deliver(6);
    ASSERT_EQ(Load_DmaShadowBuffer_Merge_Zel(handle), 0);
    ASSERT_EQ(Take(2).size(), 2u);
    ASSERT_EQ(Init_Module_Zel(kDev, 4, 0x7, 0), handle);
    EXPECT_TRUE(Take(10).empty()) << "the block belonged to the ring of the earlier open";
}

TEST_F(LocalDmaShadow, ModuleComingRoundIsAnOverrun) {
    struct Case {
        const char* name;
        unsigned readFirst;   // entries read before
        unsigned arrive;      // before the load
        unsigned during;      // while the block is transferred
    };
    const Case cases[] = {
        {"before the load", 0, 12, 0},
        {"during the transfer", 4, 8, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        next = 0;
        MergedMode(handle, 10, 1);
        if (c.readFirst) {
            Deliver(c.readFirst);
            ASSERT_EQ(Load_DmaShadowBuffer_Merge_Zel(handle), 0);
            ASSERT_EQ(Take(20).size(), c.readFirst);
        }
        Deliver(c.arrive);
        std::vector<uint32_t> during;
        for (unsigned i = 0; i < c.during; ++i) during.push_back(Seq(100 + i));
        model->storeDuringNextCopy(0, during);
        EXPECT_EQ(Load_DmaShadowBuffer_Merge_Zel(handle), -471);
        EXPECT_TRUE(Take(20).empty()) << "no block to hand out";
    }
}

// Receive interrupts raise the bank's interrupt on the simulated driver,
// which ends a kernel wait.
class LocalReceiveInterrupts : public Zel429Local {};

TEST_F(LocalReceiveInterrupts, ReceivedWordWakesTheKernelWait) {
    vhlsim::Arinc429Model& model = Plug(4);
    const int h = Init_Module_Zel(kDev, 4, 0x7, 0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(Setup_Receive_Channel_Zel(h, 1, 0, 10), 0);
    ASSERT_EQ(Start_Channel_Zel(h, 1), 0);
    const int bank = BankOf(4);

    EXPECT_EQ(Vhl_Wait_For_Module_Interrupt(kDev, bank, 50), -1038) << "no condition, no interrupt";
    ASSERT_TRUE(model.receive(1, Seq(0)));
    EXPECT_EQ(Vhl_Wait_For_Module_Interrupt(kDev, bank, 50), -1038);

    struct Case {
        const char* name;
        std::function<void()> arm;
        std::function<int()> status;
    };
    const Case cases[] = {
        {"channel ring", [&] { ASSERT_EQ(Set_Interrupt_Cond_Zel(h, 1, 0x01), 0); },
         [&] { return Read_Channel_Status_Zel(h, 1); }},
        {"merged ring",
         [&] {
             MergedMode(h, 10, 1);
             ASSERT_EQ(Set_Merge_Intr_Cond_Zel(h, 0x01), 0);
         },
         [&] { return Read_Merge_Status_Zel(h); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arm();
        Read_Board_Intr_Status_Zel(h);  // clears what is pending
        auto waiter = std::async(std::launch::async, [&] { return Vhl_Wait_For_Module_Interrupt(kDev, bank, 5000); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(model.receive(1, Seq(1)));
        EXPECT_EQ(waiter.get(), 0);
        EXPECT_EQ(c.status(), 0x01);
        EXPECT_NE(Read_Board_Intr_Status_Zel(h), 0);
    }
}

class BoxReceiveInterrupts : public Zel429Box {};

TEST_F(BoxReceiveInterrupts, ReceivedWordCountsAtTheBox) {
    const int h = Init_Module_Zel(kBox, 0, 0x7, 0);
    ASSERT_GE(h, 0);
    MergedMode(h, 10, 1);
    ASSERT_EQ(Set_Merge_Intr_Cond_Zel(h, 0x01), 0);
    ASSERT_EQ(Read_Merge_Rcvd_Word_Cnt_Zel(h), 0);  // the box has taken the writes before
    const auto count = [&] {
        const std::vector<uint8_t> b = box->readMemory(0, 0xFF88, 4);
        return static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
    };
    const uint32_t before = count();
    ASSERT_TRUE(models[0]->receive(2, Seq(0)));
    ASSERT_TRUE(models[0]->receive(0, Seq(1)));
    EXPECT_EQ(count(), before + 2);
    EXPECT_EQ(Read_Merge_Status_Zel(h), 0x01);
}

}  // namespace
