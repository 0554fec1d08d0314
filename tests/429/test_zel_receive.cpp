// Receive rings and the ring reader, against the 429 firmware model: on a
// module simulated in host memory (the model stores into its image), on a
// Rimo box over UDP (the model sees every access, so words can arrive while
// the host copies) and on a local board with block transfers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Zel429Boards.h"
#include "firmware/Arinc429Model.h"
#include "vhlzel.h"

namespace {

using vhlsim::Arinc429Model;
namespace a429 = vhlsim::a429;

constexpr usint kSimulated = 0xFFFF;
constexpr usint kEnableAll = 0x3FF;
constexpr usint kXmt89 = 0x300;  // channels 8 and 9 transmit, 0 to 7 receive

uint32_t Seq(unsigned i) { return 0xA5000000u | i; }

// One batch of the block reader, decoded.
struct Batch {
    int rc = 0;
    std::vector<uint32_t> words;
    int overwritten = 7;  // what the reader leaves alone stays 7
};

// Words of `count` entries of `size` bytes: the first two words of each.
std::vector<uint32_t> WordsOf(const unsigned char* p, size_t count, size_t size) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* e = p + i * size;
        out.push_back(static_cast<uint32_t>(e[0] | e[1] << 8) << 16 | static_cast<uint32_t>(e[2] | e[3] << 8));
    }
    return out;
}

std::vector<uint32_t> SeqRange(unsigned first, unsigned count) {
    std::vector<uint32_t> out;
    for (unsigned i = 0; i < count; ++i) out.push_back(Seq(first + i));
    return out;
}

// The reader tests' side of a module fixture: rings on an open handle, words
// handed to its model, batches read back.
class RingPlay {
protected:
    // A fresh ring of n standard entries on the channel, started.
    void NewRing(usint channel, usint n) {
        ASSERT_EQ(Stop_Channel_Zel(handle, channel), 0);
        ASSERT_EQ(Setup_Receive_Channel_Zel(handle, channel, 0, n), 0);
        ASSERT_EQ(Start_Channel_Zel(handle, channel), 0);
        // A read also waits until a box has taken the writes before it.
        ASSERT_NE(Read_Global_Start_Zel(handle) & (1 << channel), 0);
        next[channel] = 0;
    }
    // Words arriving on the channel, numbered on from the last ones.
    void Deliver(usint channel, unsigned count) {
        for (unsigned i = 0; i < count; ++i) ASSERT_TRUE(model->receive(channel, Seq(next[channel]++)));
    }
    Batch Read(usint channel, usint entrySize = 10) {
        std::vector<unsigned char> buffer(64000);
        unsigned char* p = buffer.data();
        uint n = 0;
        Batch b;
        b.rc = Read_Monitor_Block_Zel(handle, channel, &p, entrySize, &n, &b.overwritten);
        b.words = WordsOf(p, n, entrySize);
        return b;
    }

    int handle = -1;
    Arinc429Model* model = nullptr;
    unsigned next[10] = {};
};

// ---------------------------------------------------------------------------
// Simulated module, the model storing into its host block.

class SimulatedRing : public ::testing::Test, protected RingPlay {
protected:
    void SetUp() override {
        handle = Init_Module_Zel(kSimulated, 0, kEnableAll, kXmt89);
        ASSERT_GE(handle, 0);
        char* p = nullptr;
        ASSERT_EQ(Get_Memory_Pointer_Zel(handle, 0, &p), 0);
        image = reinterpret_cast<uint8_t*>(p);
        simModel = std::make_unique<Arinc429Model>(image, ZEL_BANK_SIZE);
        model = simModel.get();
    }
    void TearDown() override {
        simModel.reset();
        Release_Module_Zel(handle);
    }
    uint16_t Word(uint32_t offset) const { return static_cast<uint16_t>(image[offset] | image[offset + 1] << 8); }

    uint8_t* image = nullptr;
    std::unique_ptr<Arinc429Model> simModel;
};

TEST_F(SimulatedRing, SetUpPlacesTheRingOnAnEightByteBoundary) {
    ASSERT_EQ(Setup_Receive_Channel_Zel(handle, 3, 0x0001, 300), 0);
    EXPECT_EQ(Word(a429::channelRegister(3, a429::kRcvStart)), 8);
    EXPECT_EQ(Word(a429::channelRegister(3, a429::kRcvEnd)), 3007);
    EXPECT_EQ(Word(a429::channelRegister(3, a429::kConfig)), 0x0021);
    EXPECT_EQ(cardzel[handle].dataptr, 3008u);
    // The next ring follows at the next multiple of 8.
    ASSERT_EQ(Setup_Receive_Channel_Zel(handle, 4, 0, 1), 0);
    EXPECT_EQ(Word(a429::channelRegister(4, a429::kRcvStart)), 3008);
    EXPECT_EQ(Word(a429::channelRegister(4, a429::kRcvEnd)), 3017);
}

TEST_F(SimulatedRing, SetUpRefusals) {
    // Data-only entries: 15,998 of them end exactly at 64,000.
    ASSERT_EQ(Set_Global_Storage_Mode_Zel(handle, 1), 0);
    EXPECT_EQ(Setup_Receive_Channel_Zel(handle, 0, 0, 15999), -410);
    EXPECT_EQ(cardzel[handle].dataptr, 2u);
    EXPECT_EQ(Word(a429::channelRegister(0, a429::kRcvEnd)), 0);
    ASSERT_EQ(Setup_Receive_Channel_Zel(handle, 0, 0, 15998), 0);
    EXPECT_EQ(Word(a429::channelRegister(0, a429::kRcvStart)), 8);
    EXPECT_EQ(Word(a429::channelRegister(0, a429::kRcvEnd)), 63999);
    EXPECT_EQ(Setup_Receive_Channel_Zel(handle, 1, 0, 1), -410);

    EXPECT_EQ(Setup_Receive_Channel_Zel(handle, 8, 0, 1), -409);   // a transmitter
    EXPECT_EQ(Setup_Receive_Channel_Zel(handle, 10, 0, 1), -408);  // no channel block 10
    EXPECT_EQ(Setup_Receive_Channel_Zel(handle, 11, 0, 1), -408);
    // The format may not change while a channel runs.
    ASSERT_EQ(Start_Channel_Zel(handle, 0), 0);
    EXPECT_EQ(Setup_Receive_Channel_Zel(handle, 2, 0x0001, 0), -433);
    EXPECT_EQ(Setup_Receive_Channel_Zel(handle, 2, 0x0200, 0), 0);
}

// The block reader over a 16-entry ring: what arrived since the last read,
// oldest first, and a further read that continues behind it.
TEST_F(SimulatedRing, BlockReader) {
    struct Case {
        const char* name;
        int presetCount;    // -1: the counter starts at 0
        unsigned consumed;  // words read before
        unsigned arrive;
        unsigned firstSeq;  // words expected: firstSeq onwards
        unsigned count;
        int overwritten;
        int32_t counterHi;
    };
    const Case cases[] = {
        {"new entries", -1, 0, 3, 0, 3, 0, 0},
        {"crossing the ring end", -1, 12, 8, 12, 8, 0, 0},
        {"exactly a ring's worth", -1, 5, 16, 5, 16, -1, 0},
        {"more than a ring", -1, 5, 21, 10, 16, -1, 0},
        {"counter wraps 65530 to 4", 65530, 0, 10, 0, 10, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewRing(0, 16);
        if (c.presetCount >= 0) {
            model->setReceiveCount(0, static_cast<uint16_t>(c.presetCount));
            Read(0);  // the host catches up with the counter
        }
        Deliver(0, c.consumed);
        if (c.consumed) {
            ASSERT_EQ(Read(0).words, SeqRange(0, c.consumed));
        }
        Deliver(0, c.arrive);
        const Batch b = Read(0);
        EXPECT_EQ(b.rc, 0);
        EXPECT_EQ(b.words, SeqRange(c.firstSeq, c.count));
        EXPECT_EQ(b.overwritten, c.overwritten);
        EXPECT_EQ(cardzel[handle].counterHi[0], c.counterHi);

        Deliver(0, 3);
        const Batch after = Read(0);
        EXPECT_EQ(after.words, SeqRange(next[0] - 3, 3));
        EXPECT_EQ(after.overwritten, 0);

        // Nothing new: no entries, overwritten left as it was.
        const Batch none = Read(0);
        EXPECT_EQ(none.rc, 0);
        EXPECT_TRUE(none.words.empty());
        EXPECT_EQ(none.overwritten, 7);
    }
}

// A counter that moves on a channel without ring (set up with no entries, or
// a transmitter counting words sent) yields no entries.
TEST_F(SimulatedRing, ChannelWithoutRingYieldsNothing) {
    ASSERT_EQ(Setup_Receive_Channel_Zel(handle, 2, 0, 0), 0);
    ASSERT_EQ(Start_Channel_Zel(handle, 2), 0);
    model->setReceiveCount(2, 5);
    model->setReceiveCount(8, 40);
    EXPECT_TRUE(Read(2).words.empty());
    usint msgs[50];
    int overwritten = 7;
    EXPECT_EQ(Read_Next_Data_Zel(handle, 2, 5, msgs, &overwritten), 0);
    EXPECT_EQ(Read_Next_Data_Zel(handle, 8, 5, msgs, &overwritten), 0);
    EXPECT_EQ(overwritten, 7);
}

TEST_F(SimulatedRing, ReaderRefusesWhatIsOutsideItsTables) {
    Batch b = Read(11);
    EXPECT_EQ(b.rc, -2);
    EXPECT_TRUE(b.words.empty());
    const int open = handle;
    handle = 257;
    EXPECT_EQ(Read(0).rc, -33);
    handle = open;
    // A ring read with another entry size than it was set up for.
    NewRing(0, 16);
    Deliver(0, 3);
    EXPECT_TRUE(Read(0, 14).words.empty());
    EXPECT_EQ(Read(0).words, SeqRange(0, 3));
}

TEST_F(SimulatedRing, NextDataHandsOutEntriesOnce) {
    NewRing(0, 16);
    Deliver(0, 3);
    usint msgs[10 * 5] = {};
    int overwritten = 7;
    ASSERT_EQ(Read_Next_Data_Zel(handle, 0, 10, msgs, &overwritten), 3);
    EXPECT_EQ(WordsOf(reinterpret_cast<unsigned char*>(msgs), 3, 10), SeqRange(0, 3));
    EXPECT_EQ(msgs[4], Arinc429Model::kGoodStatus);
    EXPECT_EQ(overwritten, 0);

    Deliver(0, 4);
    ASSERT_EQ(Read_Next_Data_Zel(handle, 0, 2, msgs, &overwritten), 2);
    EXPECT_EQ(WordsOf(reinterpret_cast<unsigned char*>(msgs), 2, 10), SeqRange(3, 2));
    ASSERT_EQ(Read_Next_Data_Zel(handle, 0, 10, msgs, &overwritten), 2);
    EXPECT_EQ(WordsOf(reinterpret_cast<unsigned char*>(msgs), 2, 10), SeqRange(5, 2));
    EXPECT_EQ(Read_Next_Data_Zel(handle, 0, 10, msgs, &overwritten), 0);

    // Starting the channel again clears the ring and what the host holds.
    Deliver(0, 2);
    ASSERT_EQ(Read_Next_Data_Zel(handle, 0, 1, msgs, &overwritten), 1);
    ASSERT_EQ(Stop_Channel_Zel(handle, 0), 0);
    ASSERT_EQ(Start_Channel_Zel(handle, 0), 0);
    EXPECT_EQ(Read_Next_Data_Zel(handle, 0, 10, msgs, &overwritten), 0);

    EXPECT_EQ(Read_Next_Data_Zel(handle, 11, 1, msgs, &overwritten), -445);
}

TEST_F(SimulatedRing, DataOnlyEntries) {
    ASSERT_EQ(Set_Global_Storage_Mode_Zel(handle, 1), 0);
    NewRing(1, 8);
    EXPECT_EQ(Word(a429::channelRegister(1, a429::kRcvEnd)), 8 + 8 * 4 - 1);
    Deliver(1, 5);
    usint msgs[10 * 2] = {};
    int overwritten = 7;
    ASSERT_EQ(Read_Next_Data_Zel(handle, 1, 10, msgs, &overwritten), 5);
    EXPECT_EQ(WordsOf(reinterpret_cast<unsigned char*>(msgs), 5, 4), SeqRange(0, 5));
}

TEST_F(SimulatedRing, IrigEntries) {
    usint msgs[7 * 4] = {};
    int overwritten = 7;
    EXPECT_EQ(Read_Next_Data_IRIG_Zel(handle, 0, 1, msgs, &overwritten), -470);  // no Nios firmware
    cardzel[handle].isNiosProcessor = 1;
    EXPECT_EQ(Read_Next_Data_IRIG_Zel(handle, 0, 1, msgs, &overwritten), -469);
    ASSERT_EQ(Set_IRIG_Timetag_Mode_Zel(handle, 0x10), 0);
    EXPECT_EQ(Read_Next_Data_Zel(handle, 0, 1, msgs, &overwritten), -469);
    EXPECT_EQ(Read_Next_Data_IRIG_Zel(handle, 11, 1, msgs, &overwritten), -445);

    NewRing(0, 4);
    EXPECT_EQ(Word(a429::channelRegister(0, a429::kRcvEnd)), 8 + 4 * 14 - 1);
    model->setIrigTimeTag({0x1111, 0x2222, 0x3333, 0x4444});
    Deliver(0, 2);
    ASSERT_EQ(Read_Next_Data_IRIG_Zel(handle, 0, 4, msgs, &overwritten), 2);
    EXPECT_EQ(WordsOf(reinterpret_cast<unsigned char*>(msgs), 2, 14), SeqRange(0, 2));
    EXPECT_EQ(msgs[7 + 2], 0x1111);
    EXPECT_EQ(msgs[7 + 5], 0x4444);
    EXPECT_EQ(msgs[7 + 6], Arinc429Model::kGoodStatus);
}

TEST_F(SimulatedRing, WordCounter) {
    NewRing(0, 16);
    Deliver(0, 3);
    EXPECT_EQ(Read_Rcvd_Data_Word_Cnt_Zel(handle, 0), 3);
    ASSERT_EQ(Read(0).words, SeqRange(0, 3));
    // Clearing restarts the count, and the reader with it.
    ASSERT_EQ(Clear_Rcv_Word_Count_Zel(handle, 0), 0);
    EXPECT_EQ(Read_Rcvd_Data_Word_Cnt_Zel(handle, 0), 0);
    Deliver(0, 2);
    EXPECT_EQ(Read(0).words, SeqRange(3, 2));

    EXPECT_EQ(Read_Rcvd_Data_Word_Cnt_Zel(handle, 10), -420);
    EXPECT_EQ(Clear_Rcv_Word_Count_Zel(handle, 10), -449);
}

TEST(ZelCopy, MyMemCopyWidths) {
    alignas(4) unsigned char src[12];
    for (int i = 0; i < 12; ++i) src[i] = static_cast<unsigned char>(i + 1);
    struct Case {
        int destOffset, srcOffset, count, is32;
    };
    for (const Case& c : {Case{0, 0, 11, 1}, Case{2, 2, 9, 1}, Case{0, 0, 10, 0}, Case{1, 3, 7, 1}}) {
        alignas(4) unsigned char dest[16] = {};
        ASSERT_EQ(myMemCopy(dest + c.destOffset, src + c.srcOffset, c.count, c.is32), 0);
        for (int i = 0; i < 16; ++i) {
            const bool copied = i >= c.destOffset && i < c.destOffset + c.count;
            EXPECT_EQ(dest[i], copied ? src[c.srcOffset + i - c.destOffset] : 0) << i;
        }
    }
}

// ---------------------------------------------------------------------------
// A Rimo box over UDP: the model runs on every access of the host.

// Advances on every reading, so that the low time-tag word carries between
// the host's reads.
class SteppingClock : public vhlsim::Clock {
public:
    explicit SteppingClock(uint64_t step) : mStep(step) {}
    uint64_t microseconds() const override { return mNow += mStep; }

private:
    uint64_t mStep;
    mutable std::atomic<uint64_t> mNow{0};
};

// Position 0 of the box, channels 8 and 9 transmitting.
class BoxRing : public Zel429Box, protected RingPlay {
protected:
    void SetUp() override {
        Zel429Box::SetUp();
        Open();
    }
    void Open() {
        model = models[0].get();
        handle = Init_Module_Zel(kBox, 0, kEnableAll, kXmt89);
        ASSERT_GE(handle, 0);
        ASSERT_EQ(cardzel[handle].isRimo, 1);
    }
};

// Five words arrive while a full ring is copied: they land in the five
// oldest slots, so the first five copied entries are dropped, and the next
// read brings the five.
TEST_F(BoxRing, EntriesOverwrittenDuringTheCopyAreDropped) {
    NewRing(0, 16);
    Deliver(0, 16);
    model->storeDuringNextCopy(0, {Seq(16), Seq(17), Seq(18), Seq(19), Seq(20)});
    const Batch b = Read(0);
    EXPECT_EQ(b.words, SeqRange(5, 11));
    EXPECT_EQ(b.overwritten, -1);

    const Batch after = Read(0);
    EXPECT_EQ(after.words, SeqRange(16, 5));
    EXPECT_EQ(after.overwritten, 0);
}

// A re-open forgets the rings of the one before, though the module still
// names them in its registers: starting the channel clears nothing there,
// and what the module goes on storing there is not read.
TEST_F(BoxRing, AfterAReopenStartClearsNoForgottenRing) {
    NewRing(0, 16);
    ASSERT_EQ(Init_Module_Zel(kBox, 0, kEnableAll, kXmt89), handle);
    std::vector<BYTE> pattern(160, 0x5A);
    ASSERT_EQ(Vhl_Poke_Word_Buffer_Zel(handle, 8, pattern.data(), 160), 0);
    ASSERT_EQ(Start_Channel_Zel(handle, 0), 0);
    std::vector<BYTE> back(160);
    ASSERT_EQ(Vhl_Peek_Word_Buffer_Zel(handle, 8, back.data(), 160), 0);
    EXPECT_EQ(back, pattern);
    Deliver(0, 2);
    EXPECT_TRUE(Read(0).words.empty());
}

// A device the registry names remote moves its word buffers as whole words.
TEST_F(BoxRing, WordBuffersMoveWholeWords) {
    BYTE out[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    box->writeMemory(0, 0x400, {0, 0, 0, 0, 0xEE});
    ASSERT_EQ(Vhl_Poke_Word_Buffer_Zel(handle, 0x400, out, 5), 0);
    BYTE in[5] = {0, 0, 0, 0, 0x99};
    ASSERT_EQ(Vhl_Peek_Word_Buffer_Zel(handle, 0x400, in, 5), 0);  // answered after the write was taken
    EXPECT_EQ(std::vector<BYTE>(in, in + 5), (std::vector<BYTE>{0x11, 0x22, 0x33, 0x44, 0x99}));
    EXPECT_EQ(box->readMemory(0, 0x400, 5), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0xEE}));
}

// The module in position 0 runs on a clock that moves by 0x4000 us at every reading.
class BoxTimeTag : public BoxRing {
protected:
    void SetUp() override {
        Zel429Box::SetUp();
        box->plugModel(0, nullptr);
        models[0] = std::make_unique<Arinc429Model>(box->image(0), box->imageSize(0), vhlsim::Arinc429Identity(),
                                                    std::make_shared<SteppingClock>(0x4000));
        box->plugModel(0, models[0].get());
        Open();
    }
};

// The time tag moves by 0x4000 between two reads, so the low word
// carries between the reads of a time tag again and again; every result
// must lie between the model's time tags taken around the call.
TEST_F(BoxTimeTag, TimeTagIsNotTornByACarry) {
    for (int i = 0; i < 40; ++i) {
        const uint32_t before = model->timeTag();
        uint timetag = 0;
        ASSERT_EQ(Get_Time_Tag_Zel(handle, &timetag), 0);
        const uint32_t after = model->timeTag();
        EXPECT_GE(timetag, before) << i;
        EXPECT_LE(timetag, after) << i;
    }
}

// ---------------------------------------------------------------------------
// A local board whose module memory is read by block transfers.

// Position 0 of a board with block transfers.
class LocalDmaRing : public Zel429Local, protected RingPlay {
protected:
    void SetUp() override {
        Zel429Local::SetUp();
        model = &Plug(0);
        handle = Init_Module_Zel(kDev, 0, kEnableAll, kXmt89);
        ASSERT_GE(handle, 0);
        ASSERT_EQ(cardzel[handle].dmaAvailable, 1);
    }
};

// The batch crosses the ring end: 120 bytes, then 40. The driver moves at
// most 64 bytes at a time, so the first block transfer fails while the
// second succeeds; the first part is then copied by program, and the batch
// arrives whole.
TEST_F(LocalDmaRing, PartTheDmaMissedIsCopiedByProgram) {
    NewRing(0, 20);
    Deliver(0, 8);
    ASSERT_EQ(Read(0).words, SeqRange(0, 8));
    sim->LimitTransfers(kDev, 64);
    sim->ClearLog();
    Deliver(0, 16);
    const Batch b = Read(0);
    EXPECT_EQ(b.words, SeqRange(8, 16));
    EXPECT_EQ(b.overwritten, 0);
    // Both parts went to the driver.
    EXPECT_EQ(sim->Count(kDev, vhlsim::SimCall::Read), 2u);
}

}  // namespace
