// The receiving 429 firmware model on a plain image: the reset handshake and
// the channel roles, the ring and lookup storage rules, the race hooks, the
// time tag and the discrete block. Offsets come from ModuleMap.h, apart
// from the model's own constants.
#include "ModuleMap.h"
#include "firmware/Arinc429Model.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using vhlsim::Arinc429Identity;
using vhlsim::Arinc429Model;

using namespace img;

// Leaves `model` empty until a test calls Make(). Tests with several cases zero the image and call
// Make() again, which puts a new model on the same bytes.
class ModelTest : public ::testing::Test {
protected:
    ModelTest() : image(0x10000, 0) {}

    // The clock is shared with the test, so time moves only by advance() and keeps its value when
    // a new model is made.
    void Make(const Arinc429Identity& id = Arinc429Identity()) {
        model = std::make_unique<Arinc429Model>(image.data(), image.size(), id, clock);
    }

    uint16_t W(uint32_t off) const { return static_cast<uint16_t>(image[off] | image[off + 1] << 8); }
    void SetW(uint32_t off, uint16_t v) {
        image[off] = static_cast<uint8_t>(v);
        image[off + 1] = static_cast<uint8_t>(v >> 8);
    }

    // Channel ch as a running receiver with a ring of `entries` entries of
    // `size` bytes at offset 8, as the host sets it up.
    void Receiver(unsigned ch, uint32_t entries, uint32_t size, uint16_t mode = 0) {
        SetW(kRcvMode, mode);
        SetW(kChEnable, static_cast<uint16_t>(W(kChEnable) | 1u << ch));
        SetW(kGlobalStart, static_cast<uint16_t>(W(kGlobalStart) | 1u << ch));
        SetW(kChConfig + 2 * ch, 1);
        SetW(ChannelReg(ch, kConfig), 0x20);
        SetW(ChannelReg(ch, kRcvStart), 8);
        // The end is inclusive: 3 entries of 14 bytes give 8 + 42 - 1 = 49. With 0 entries the end
        // becomes 7, below the start, which leaves the channel without a ring; the lookup test
        // uses that.
        SetW(ChannelReg(ch, kRcvEnd), static_cast<uint16_t>(8 + entries * size - 1));
        SetW(ChannelReg(ch, kRcvCount), 0);
        model->step();
    }

    std::vector<uint8_t> image;
    std::shared_ptr<vhlsim::ManualClock> clock = std::make_shared<vhlsim::ManualClock>();
    std::unique_ptr<Arinc429Model> model;
};

// A delay of n makes the board ready at step n + 1: 0 gives the first step and 3 the fourth. With
// kNeverReady ten steps pass without the ready word, and `seen` stays 0.
TEST_F(ModelTest, ResetCompletesAfterTheDelayAndSetsTheChannelRoles) {
    struct Case {
        unsigned delay;
        unsigned activitiesUntilReady;  // 0: never within the test
    };
    for (const Case c : {Case{0, 1}, Case{3, 4}, Case{Arinc429Model::kNeverReady, 0}}) {
        SCOPED_TRACE(c.delay);
        std::fill(image.begin(), image.end(), 0);
        Make();
        EXPECT_EQ(W(kBoardReady), 0xA429);  // powers up ready
        model->setReadyDelay(c.delay);
        SetW(kGlobalStart, 0x3FF);
        SetW(kChXmtRcv, 0x0A);
        // The model powers up with the ready word in place, so it must be cleared before the
        // request; otherwise the first step would count as ready whatever the delay.
        SetW(kBoardReady, 0);
        SetW(kSoftReset, 1);
        unsigned seen = 0;
        for (unsigned i = 1; i <= 10 && !seen; ++i) {
            model->step();
            // The request is taken back at the first step, even where the board becomes ready
            // later or not at all.
            EXPECT_EQ(W(kSoftReset), 0);
            if (W(kBoardReady) == 0xA429) seen = i;
        }
        EXPECT_EQ(seen, c.activitiesUntilReady);
        if (!seen) continue;
        EXPECT_EQ(W(kGlobalStart), 0);
        // 0x0A has bits 1 and 3 set, so channels 1 and 3 become transmitters (2) and the others
        // receivers (1). The shift binds tighter than the `&`.
        for (unsigned ch = 0; ch < 10; ++ch) EXPECT_EQ(W(kChConfig + 2 * ch), (0x0Au >> ch & 1) ? 2 : 1) << ch;
        EXPECT_EQ(model->resetsCompleted(), 1u);
    }
}

TEST_F(ModelTest, IdentityAndRunningTimeTag) {
    Arinc429Identity id;
    id.revision = 623;
    id.hwRevision = 0x5002;
    id.brdStatus = 0x2000;
    Make(id);
    EXPECT_EQ(W(kRevision), 623);
    EXPECT_EQ(W(kHwRevision), 0x5002);
    EXPECT_EQ(W(kBrdStatus), 0x2000);

    clock->advance(0x12345);
    // The tag registers are refreshed by step(), not by the clock: 0x12345 splits into 0x2345 low
    // and 0x1 high.
    model->step();
    EXPECT_EQ(W(kTtagLo), 0x2345);
    EXPECT_EQ(W(kTtagHi), 0x1);
    SetW(kResetTtag, 1);
    // These 7 ticks pass before the model sees the request. The tag restarts at the step that
    // handles it, so they are lost and the next 5 ticks read as 5.
    clock->advance(7);
    model->step();
    EXPECT_EQ(W(kResetTtag), 0);
    EXPECT_EQ(W(kTtagLo), 0);
    clock->advance(5);
    model->step();
    EXPECT_EQ(W(kTtagLo), 5);
}

// An entry is 4 bytes of data, then the tag, then a status word: 4 + 4 + 2 = 10 with the running
// tag, 4 + 8 + 2 = 14 with the IRIG tag, and 4 where only data is kept.
TEST_F(ModelTest, RingEntriesInEachStorageMode) {
    struct Case {
        const char* name;
        uint16_t mode;
        uint32_t size;
    };
    for (const Case c : {Case{"standard", 0, 10}, Case{"irig", 0x10, 14}, Case{"data only", 1, 4}}) {
        SCOPED_TRACE(c.name);
        std::fill(image.begin(), image.end(), 0);
        Make();
        model->setIrigTimeTag({0x1111, 0x2222, 0x3333, 0x4444});
        Receiver(2, 3, c.size, c.mode);
        // Chosen so that both halves of the tag are nonzero and differ: high word 1, low word 2.
        // Swapped halves would show.
        clock->advance(0x10002);
        for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(model->receive(2, 0xAB000100u + i, 0x81));
        EXPECT_EQ(W(ChannelReg(2, kRcvCount)), 4);
        // Entry 3 overwrote slot 0; slots 1 and 2 hold entries 1 and 2.
        const uint32_t expected[3] = {0xAB000103u, 0xAB000101u, 0xAB000102u};
        for (uint32_t slot = 0; slot < 3; ++slot) {
            const uint32_t at = 8 + slot * c.size;
            EXPECT_EQ(W(at), 0xAB00) << slot;
            EXPECT_EQ(W(at + 2), expected[slot] & 0xFFFF) << slot;
            if (c.size == 10) {
                EXPECT_EQ(W(at + 4), 0x1);
                EXPECT_EQ(W(at + 6), 0x2);
                EXPECT_EQ(W(at + 8), 0x81);
            } else if (c.size == 14) {
                EXPECT_EQ(W(at + 4), 0x1111);
                EXPECT_EQ(W(at + 10), 0x4444);
                EXPECT_EQ(W(at + 12), 0x81);
            }
        }
        // The first word after the last slot, offset 38 for 10-byte entries, shows that entry 3
        // wrapped round instead of running on.
        EXPECT_EQ(W(8 + 3 * c.size), 0) << "past the ring";
    }
}

// Each case starts from a receiver that would store the word and spoils one register. No step()
// follows the change, so receive() itself has to notice it, return false and leave ring and count
// alone.
TEST_F(ModelTest, NothingIsStoredOutsideTheRules) {
    struct Case {
        const char* name;
        uint32_t offset;
        uint16_t value;
    };
    const Case cases[] = {
        {"stopped", kGlobalStart, 0},
        {"disabled", kChEnable, 0},
        {"transmitter", kChConfig + 2 * 1, 2},
        {"merged mode", kRcvMode, 2},
        {"no ring", ChannelReg(1, kRcvEnd), 0},
        {"lookup mode without table", ChannelReg(1, kConfig), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(image.begin(), image.end(), 0);
        Make();
        Receiver(1, 4, 10);
        SetW(c.offset, c.value);
        EXPECT_FALSE(model->receive(1, 0x12345678));
        EXPECT_EQ(W(8), 0);
        EXPECT_EQ(W(ChannelReg(1, kRcvCount)), 0);
    }
    // Channels run from 0 to 9, so 10 is the first number out of range.
    EXPECT_FALSE(model->receive(10, 1));
}

TEST_F(ModelTest, HostCounterWritesAndTheWrapHookMoveTheSlot) {
    Make();
    Receiver(0, 7, 10);
    model->receive(0, 1);
    model->receive(0, 2);
    SetW(ChannelReg(0, kRcvCount), 0);  // the host clears the count
    // The model must see the host's 0 before the next word arrives; the word 3 then replaces word
    // 1 in slot 0.
    model->step();
    model->receive(0, 3);
    EXPECT_EQ(W(8 + 2), 3) << "counting restarts at slot 0";
    EXPECT_EQ(W(ChannelReg(0, kRcvCount)), 1);

    // Ten words from 65530 on carry the total past 16 bits: received() gives 65540, while the
    // register shows 65540 - 65536 = 4.
    model->setReceiveCount(0, 65530);
    for (uint32_t i = 0; i < 10; ++i) model->receive(0, 100 + i);
    EXPECT_EQ(W(ChannelReg(0, kRcvCount)), 4);
    EXPECT_EQ(model->received(0), 65540u);
    // Entry k sits in slot k mod 7.
    EXPECT_EQ(W(8 + (65539 % 7) * 10 + 2), 109);
    // Entry 65533 is the oldest of the seven still in the ring, in slot 6; the next word would
    // overwrite it.
    EXPECT_EQ(W(8 + (65533 % 7) * 10 + 2), 103);
}

TEST_F(ModelTest, HeldWordsArriveWhenTheRingIsRead) {
    Make();
    Receiver(3, 5, 10);
    model->storeDuringNextCopy(3, {7, 8});
    model->onRead(ChannelReg(3, kRcvCount), 2);  // the counter read does not release them
    EXPECT_EQ(W(ChannelReg(3, kRcvCount)), 0);
    // This read covers slot 2, while the held words go to slots 0 and 1: touching the ring is
    // enough to release them, whichever slot is read.
    model->onRead(8 + 20, 10);
    EXPECT_EQ(W(ChannelReg(3, kRcvCount)), 2);
    EXPECT_EQ(W(8 + 2), 7);
    EXPECT_EQ(W(18 + 2), 8);
    model->onRead(8, 50);
    EXPECT_EQ(W(ChannelReg(3, kRcvCount)), 2) << "held words are stored once";
}

// A lookup entry has its status word at offset 10, or 14 with the IRIG tag, so not where a ring
// entry has it (8 or 12). The table fills 0x100 to 0x2FF, and the default entry at 0x300 follows
// directly.
TEST_F(ModelTest, LookupEntriesGetDataAndTheNewDataBit) {
    for (const bool irig : {false, true}) {
        SCOPED_TRACE(irig);
        std::fill(image.begin(), image.end(), 0);
        Make();
        model->setIrigTimeTag({1, 2, 3, 4});
        Receiver(4, 0, 10, irig ? 0x10 : 0);
        SetW(ChannelReg(4, kConfig), 0);  // lookup mode
        SetW(ChannelReg(4, kRcvLut), 0x100);
        const uint32_t entry = 0x400;
        for (int label = 0; label < 256; ++label) SetW(0x100 + 2 * label, 0x300);  // default entry
        SetW(0x100 + 2 * 0x2A, entry);
        const uint32_t statusAt = entry + (irig ? 14 : 10);
        // Bit 15 is the host's own setting in this word. The expected 0x8001 shows that the model
        // adds the new-data bit 0 without wiping it.
        SetW(statusAt, 0x8000);
        clock->advance(0x30004);
        ASSERT_TRUE(model->receive(4, 0x1234562A));
        EXPECT_EQ(W(entry), 0x1234);
        EXPECT_EQ(W(entry + 2), 0x562A);
        EXPECT_EQ(W(entry + 4), irig ? 1 : 3);
        EXPECT_EQ(W(entry + 6), irig ? 2 : 4);
        EXPECT_EQ(W(statusAt), 0x8001);
        // kRcvCurrent holds an offset, hence the double read; the word found there carries the
        // label in its high byte.
        EXPECT_EQ(W(W(ChannelReg(4, kRcvCurrent))) >> 8, 0x2A);
        EXPECT_EQ(W(0x300), 0) << "the default entry is untouched";
    }
}

TEST_F(ModelTest, DiscreteBlockAnswersItsReset) {
    Arinc429Identity id;
    id.dioHwid = 29;
    Make(id);
    EXPECT_EQ(W(0xFFA0 + 0x1C), 29);
    // Cleared first, so that the 1 read after the step can only be the answer to the reset request
    // at 0x10.
    SetW(0xFFA0 + 0x02, 0);
    SetW(0xFFA0 + 0x10, 1);
    model->step();
    EXPECT_EQ(W(0xFFA0 + 0x02), 1);
    EXPECT_EQ(W(0xFFA0 + 0x10), 0);
}

}  // namespace
