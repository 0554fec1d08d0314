// The transmitting 429 firmware model: message stacks with skip, send-once,
// error injection, frames and loop counts; FIFOs; pacing by bit rate. Its
// words go through the wiring table into a receiving model's ring.
#include "firmware/Arinc429Model.h"
#include "firmware/Arinc429Transmitter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace vhlsim;
using namespace vhlsim::a429;

// The two channel numbers differ on purpose of the check: a word reaches the ring only if the
// wiring turns channel 4 into channel 0.
constexpr unsigned kTx = 4;
constexpr unsigned kRx = 0;
constexpr uint32_t kRing = 0x100;
constexpr uint32_t kRingEntries = 50;
constexpr uint32_t kEntry = 10;

// A zeroed 64 KB module memory with its registers read and written as the host would. The models
// hold the pointer from data(), so the bytes must keep their place for as long as a model uses
// them.
class Image {
public:
    Image() : bytes(0x10000, 0) {}
    uint8_t* data() { return bytes.data(); }
    size_t size() const { return bytes.size(); }
    uint16_t word(uint32_t o) const { return static_cast<uint16_t>(bytes[o] | bytes[o + 1] << 8); }
    void set(uint32_t o, uint16_t v) {
        bytes[o] = static_cast<uint8_t>(v);
        bytes[o + 1] = static_cast<uint8_t>(v >> 8);
    }
    void chan(unsigned ch, uint32_t reg, uint16_t v) { set(channelRegister(ch, reg), v); }
    uint16_t chan(unsigned ch, uint32_t reg) const { return word(channelRegister(ch, reg)); }
    // The channel enabled, running, in that role.
    void run(unsigned ch, uint16_t role) {
        set(kChEnable, static_cast<uint16_t>(word(kChEnable) | 1u << ch));
        set(kGlobalStart, static_cast<uint16_t>(word(kGlobalStart) | 1u << ch));
        set(kChConfig + 2 * ch, role);
    }
    // Block b of a stack at `stack`.
    void block(uint32_t stack, unsigned b, uint16_t control, uint16_t dlyWdcnt, uint16_t data, uint16_t intermsg = 0) {
        // A block takes 8 bytes, four words in this order, so block 3 of a stack at 0x100 starts
        // at 0x118.
        const uint32_t o = stack + 8 * b;
        set(o, control);
        set(o + 2, dlyWdcnt);
        set(o + 4, data);
        set(o + 6, intermsg);
    }
    // The high half comes first, though each half is stored low byte first: 0xAAAA0001 becomes the
    // bytes AA AA 01 00.
    void arinc(uint32_t o, uint32_t value) {
        set(o, static_cast<uint16_t>(value >> 16));
        set(o + 2, static_cast<uint16_t>(value));
    }

private:
    std::vector<uint8_t> bytes;
};

class Transmitter : public ::testing::Test {
protected:
    // Joins two models with separate images through one clock, so pacing on the sending side and
    // tags on the receiving side follow the same time. wire() needs the receiver to exist already.
    void SetUp() override {
        rxImage.run(kRx, kRoleReceive);
        rxImage.chan(kRx, kConfig, kCfgSequential);
        rxImage.chan(kRx, kRcvStart, kRing);
        rxImage.chan(kRx, kRcvEnd, kRing + kRingEntries * kEntry - 1);
        receiver = std::make_unique<Arinc429Model>(rxImage.data(), rxImage.size(), Arinc429Identity(), clock);
        txImage.run(kTx, kRoleTransmit);
        txImage.chan(kTx, kConfig, 1);  // high speed
        tx = std::make_unique<Arinc429Transmitter>(txImage.data(), txImage.size(), clock);
        tx->wire(kTx, *receiver, kRx);
    }

    // Data and status of the ring entries received so far.
    struct Entry {
        uint32_t value;
        uint16_t status;
        bool operator==(const Entry& o) const { return value == o.value && status == o.status; }
    };
    // Rebuilds the words from the ring's bytes, so a test checks what was really stored. This
    // holds up to 50 words; after that the ring has wrapped, and the first entries would show
    // newer words.
    std::vector<Entry> Received() const {
        std::vector<Entry> out;
        for (uint64_t k = 0; k < receiver->received(kRx); ++k) {
            const uint32_t e = kRing + static_cast<uint32_t>(k % kRingEntries) * kEntry;
            out.push_back({static_cast<uint32_t>(rxImage.word(e)) << 16 | rxImage.word(e + 2), rxImage.word(e + 8)});
        }
        return out;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Declared before the two models, which point into them. The transmitter comes last and is
    // destroyed first, as wire() was given a reference to the receiver.
    Image rxImage, txImage;
    std::unique_ptr<Arinc429Model> receiver;
    std::unique_ptr<Arinc429Transmitter> tx;
};

// In a control word, bit 0x40 skips the message, 0x80 sends it once, the low bits carry the
// injected error and 0xFFFF ends the stack. Pass one sends a1, a2, c and d, pass two a1, a2 and d:
// seven words from a single step().
TEST_F(Transmitter, StackPassesCountDownTheLoopCounter) {
    const uint32_t stack = 0x100;
    txImage.block(stack, 0, 0x0000, 0x0402, 0x200);  // two words
    txImage.block(stack, 1, 0x0040, 0x0001, 0x210);  // skipped
    txImage.block(stack, 2, 0x0080, 0x0001, 0x220);  // sent once
    txImage.block(stack, 3, 0x0005, 0x0001, 0x230);  // error injection 5
    txImage.block(stack, 4, 0xFFFF, 0, 0);
    txImage.arinc(0x200, 0xAAAA0001);
    txImage.arinc(0x204, 0xAAAA0002);
    txImage.arinc(0x210, 0xBBBB0000);
    txImage.arinc(0x220, 0xCCCC0003);
    txImage.arinc(0x230, 0xDDDD0004);
    txImage.chan(kTx, kTrStkPtr, stack);
    txImage.chan(kTx, kTrStkCnt, 5);
    txImage.chan(kTx, kTrLoopCnt, 2);
    tx->setPacing(Arinc429Transmitter::Pacing::AsFastAsPossible);

    tx->step();
    // A good word arrives with status 0x81. Error code 5 is shifted to bits 1 and up and bit 0 is
    // clear, so d has 0x80 | 0x0A = 0x8A.
    const Entry a1{0xAAAA0001, 0x81}, a2{0xAAAA0002, 0x81}, c{0xCCCC0003, 0x81}, d{0xDDDD0004, 0x80 | 5 << 1};
    EXPECT_EQ(Received(), (std::vector<Entry>{a1, a2, c, d, a1, a2, d})) << "two passes, the once message in the first";
    EXPECT_EQ(tx->loops(kTx), 2u);
    EXPECT_EQ(txImage.chan(kTx, kTrLoopCnt), 0);
    EXPECT_EQ(txImage.chan(kTx, kRcvCount), 7) << "words sent";
    // Offset 16 is the control word of block 2. After sending, the model added the skip bit to it,
    // 0x80 | 0x40 = 0xC0, so the host's memory records that the message is done.
    EXPECT_EQ(txImage.word(stack + 16), 0x00C0) << "the once message is skipped from now on";
    tx->step();
    EXPECT_EQ(receiver->received(kRx), 7u) << "the loop count ran out";

    // A frame of block 3 alone, re-armed for one pass.
    txImage.chan(kTx, kTrStkPtr, stack + 24);
    txImage.chan(kTx, kTrStkCnt, 1);
    // The counter stands at 0 after the two passes; writing it again is what starts the channel
    // anew.
    txImage.chan(kTx, kTrLoopCnt, 1);
    tx->step();
    EXPECT_EQ(Received().size(), 8u);
    EXPECT_EQ(Received().back(), d);

    // A stopped channel sends nothing.
    txImage.chan(kTx, kTrLoopCnt, 0);
    txImage.set(kGlobalStart, 0);
    tx->step();
    EXPECT_EQ(receiver->received(kRx), 8u);
}

// The stack pointer leads to a list of FIFO offsets, here with one item. The FIFO has a header of
// 20 bytes followed by entries of 6: a control word, then the ARINC word.
TEST_F(Transmitter, FifosSendCyclicallyUntilTheirStopIndex) {
    const uint32_t list = 0x100, fifo = 0x120;
    txImage.chan(kTx, kTrStkPtr, list);
    txImage.chan(kTx, kTrStkCnt, 1);
    txImage.set(list, fifo);
    txImage.set(fifo + 2, 3);        // numEntries
    txImage.set(fifo + 6, 0xFFFF);   // never loaded
    txImage.set(fifo + 12, 0xFFFD);  // stop index
    for (uint32_t i = 0; i < 3; ++i) {
        txImage.set(fifo + 20 + 6 * i, 0x0000);
        txImage.arinc(fifo + 20 + 6 * i + 2, 0x11110000 + i);
    }
    tx->setSource(kTx, Arinc429Transmitter::Source::Fifos);
    // The 5 limits the words of one step. Without a limit a cyclic FIFO with no stop index in
    // reach would never let a fast step() end.
    tx->setPacing(Arinc429Transmitter::Pacing::AsFastAsPossible, 5);

    tx->step();
    EXPECT_EQ(receiver->received(kRx), 0u) << "nothing before the first load";

    txImage.set(fifo + 6, 0);  // L = T: full for the host, not empty
    tx->step();
    std::vector<uint32_t> values;
    for (const Entry& e : Received()) values.push_back(e.value);
    // Five words from three entries wrap once, 0, 1, 2, 0, 1, and leave entry 2 as the next to
    // send.
    EXPECT_EQ(values, (std::vector<uint32_t>{0x11110000, 0x11110001, 0x11110002, 0x11110000, 0x11110001}));
    EXPECT_EQ(txImage.word(fifo + 4), 2) << "next entry to transmit";

    // The stop index now equals the next entry, so the channel halts before sending it.
    txImage.set(fifo + 12, 2);
    tx->step();
    EXPECT_EQ(receiver->received(kRx), 5u) << "stopped at the stop index";
}

TEST_F(Transmitter, BitRatePacing) {
    // One word again and again: 32 bits and the minimum gap of 4, 360 us at
    // high speed, 2,880 us at low speed.
    txImage.block(0x100, 0, 0x0000, 0x0001, 0x200);
    txImage.block(0x100, 1, 0xFFFF, 0, 0);
    txImage.arinc(0x200, 0x12345678);
    txImage.chan(kTx, kTrStkPtr, 0x100);
    txImage.chan(kTx, kTrStkCnt, 1);

    tx->step();
    EXPECT_EQ(tx->wordsSent(kTx), 1u);
    // Words go out at 0, 360, 720 and so on up to 3,240 us, which makes ten; the eleventh is due
    // at 3,600, one tick later.
    clock->advance(3599);
    tx->step();
    EXPECT_EQ(tx->wordsSent(kTx), 10u);

    txImage.chan(kTx, kConfig, 0);
    clock->advance(1);   // the word due at 3,600 us, then low speed
    tx->step();
    // The switch to low speed came before the word at 3,600 us went out, so the gap behind that
    // word is already the long one. The next is due at 3,600 + 2,880 = 6,480, and this stops at
    // 6,479.
    clock->advance(2879);
    tx->step();
    EXPECT_EQ(tx->wordsSent(kTx), 11u);
    clock->advance(1);
    tx->step();
    EXPECT_EQ(tx->wordsSent(kTx), 12u);
}

}  // namespace

namespace {

// Time-tagged transmit: the due entries of the ring, by their tags, on the
// channel the map names; the module's time tag set by hand.
TEST_F(Transmitter, TimeTaggedEntriesGoOutWhenDueInTagOrder) {
    constexpr uint32_t kStart = 0x1000;
    constexpr uint32_t kMap = 0x2000;
    // Writes a ring entry as the receiving side lays it out: data, tag with its high half first,
    // status. The low byte of the status tells whether the entry still waits (0x01) or is done
    // (0xFF).
    const auto entry = [&](unsigned slot, uint32_t value, uint32_t tag, uint16_t status) {
        const uint32_t o = kStart + 10 * slot;
        txImage.arinc(o, value);
        txImage.set(o + 4, static_cast<uint16_t>(tag >> 16));
        txImage.set(o + 6, static_cast<uint16_t>(tag));
        txImage.set(o + 8, status);
    };
    const auto now = [&](uint32_t t) {
        txImage.set(kTtagLo, static_cast<uint16_t>(t));
        txImage.set(kTtagHi, static_cast<uint16_t>(t >> 16));
    };
    txImage.set(kRcvMode, 4);
    txImage.set(kGlbStart, kStart);
    txImage.set(kGlbEnd, kStart + 10 * 5000 - 1);
    // In this mode the register of the merged filter points to the channel map instead, with one
    // word per channel.
    txImage.set(kGlbFilter, kMap);
    txImage.set(kMap + 2 * kTx, 1);
    // The tags are out of slot order: slot 0 is due last. A sender that stopped at the first entry
    // not yet due would miss slots 1 and 2.
    entry(0, 0xA0000003, 0x00030000, 0x0201);
    entry(1, 0xA0000001, 0x00010000, 0x0001);
    entry(2, 0xA0000002, 0x00020000, 0x0001);
    entry(3, 0xA0000009, 0x00000001, 0x00FF);  // sent before
    entry(4, 0xA0000000, 0x00000000, 0x0001);  // beyond last_written
    // The limit is exclusive: it names slot 4, whose tag 0 is long due, and yet that entry must
    // not go out.
    txImage.set(kLastWritten, kStart + 10 * 4);

    // Between the tags 0x20000 and 0x30000, so slots 1 and 2 are due and slot 0 is not.
    now(0x00025000);
    txImage.set(kGlobalStart, 0);
    tx->step();
    EXPECT_TRUE(Received().empty()) << "the channel does not run";
    txImage.run(kTx, kRoleTransmit);
    tx->step();
    EXPECT_EQ(Received(), (std::vector<Entry>{{0xA0000001, 0x81}, {0xA0000002, 0x81}}));
    EXPECT_EQ(txImage.word(kStart + 10 + 8), 0x00FF);
    EXPECT_EQ(txImage.word(kStart + 20 + 8), 0x00FF);
    EXPECT_EQ(txImage.word(kStart + 8), 0x0201) << "not due yet";
    // Exactly the tag of slot 0: an entry is due when the time equals its tag, not one tick later.
    // The second step() finds it marked and sends nothing.
    now(0x00030000);
    tx->step();
    tx->step();
    EXPECT_EQ(Received().size(), 3u) << "each entry once";
    EXPECT_EQ(Received().back().value, 0xA0000003u);
    EXPECT_EQ(txImage.word(kStart + 8), 0x02FF) << "the mark keeps the high byte";
    EXPECT_EQ(tx->wordsSent(kTx), 3u);
}

}  // namespace
