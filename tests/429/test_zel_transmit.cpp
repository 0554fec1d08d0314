// Transmit channels on a simulated module: the message stack and its blocks,
// message data areas and loads, rate units, skip and send-once, frames,
// counters, and the transmit FIFOs with their load arithmetic.
#include "SimulatedModule.h"

#include <cstdint>
#include <vector>

namespace {

using namespace img;

// Control word of the block that closes a message stack. With three messages it sits in block 3,
// at offset 2 + 3 * 8 = 26, and it is where allocation stops.
constexpr usint kEndBlock = 0xFFFF;

// Adds a view of the stack to the simulated module. Blocks are 8 bytes, four words each, and
// counted from 0, while the library's message numbers count from 1, so message m is Block(stack, m
// - 1, field).
class Transmit : public SimulatedModule {
protected:
    // Block b of the stack at `stack`: control, dly_wdcnt, data, intermsg.
    uint16_t Block(uint32_t stack, unsigned b, unsigned field) const { return Word(stack + 8 * b + 2 * field); }
    // Reads the half-open range [from, to) in steps of two bytes, so the word at `to` is left out.
    // The tests take such a copy before a call that must be refused and compare it afterwards.
    std::vector<uint16_t> Words(uint32_t from, uint32_t to) const {
        std::vector<uint16_t> w;
        for (uint32_t o = from; o < to; o += 2) w.push_back(Word(o));
        return w;
    }
};

// Follows one stack through set-up, allocation, a frame and the refusal when it is full. The
// offsets build on each other, so changing one message size moves the later expectations.
TEST_F(Transmit, StackOfThreeMessages) {
    ASSERT_EQ(Setup_Transmit_Channel_Zel(handle, 2, 0x0001, 3, 7), 0);
    const uint32_t stack = 2;
    EXPECT_EQ(Chan(2, kTrStkPtr), stack);
    EXPECT_EQ(Chan(2, kTrStkCnt), 0);
    EXPECT_EQ(Chan(2, kTrLoopCnt), 7);
    EXPECT_EQ(Chan(2, kConfig), 0x0001);
    for (unsigned b = 0; b < 3; ++b) EXPECT_EQ(Block(stack, b, 0), 0) << b;
    EXPECT_EQ(Block(stack, 3, 0), kEndBlock);
    // Three message blocks and the end block take 4 * 8 = 32 bytes, so the first message data
    // starts at 34.
    EXPECT_EQ(Allocator(), stack + 32);

    // The return value is the new message's number, counted from 1. Sizes are in 32-bit words:
    // five take 20 bytes, from 34 up to 54.
    EXPECT_EQ(Allocate_Message_Zel(handle, 2, 5), 1);
    EXPECT_EQ(Allocate_Message_Zel(handle, 2, 7), 2);
    EXPECT_EQ(Block(stack, 0, 2), 34);
    EXPECT_EQ(Block(stack, 1, 2), 54) << "20 bytes for five words";
    // The third message is not allocated yet, but its block already holds its data address: 54 +
    // 28 = 82.
    EXPECT_EQ(Block(stack, 2, 2), 82) << "28 bytes for seven, right behind";
    EXPECT_EQ(Chan(2, kTrStkCnt), 2);
    EXPECT_EQ(Allocate_Message_Zel(handle, 2, 1), 3);

    // A frame of messages 2 and 3: message numbers count from its start.
    ASSERT_EQ(Setup_Frame_Zel(handle, 2, 2, 0), 0);
    // End 0 means up to the last message, so the frame covers messages 2 and 3. The stack pointer
    // moves on by one block of 8 bytes and the count drops from 3 to 2.
    EXPECT_EQ(Chan(2, kTrStkCnt), 2);
    EXPECT_EQ(Chan(2, kTrStkPtr), stack + 8);
    uint* address = nullptr;
    // Message 1 is now block 1 of the full stack, whose data lies at 54. Before the frame the same
    // number meant the data at 34.
    ASSERT_EQ(Get_Message_Address_Zel(handle, 2, 1, &address), 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(address), image + 54);

    // The fourth allocation finds the end block, after restoring the whole stack.
    const DWORD_PTR before = Allocator();
    // Even this refused call undoes the frame: pointer and count go from 10 and 2 back to 2 and 3.
    // The allocator stays where it was.
    EXPECT_EQ(Allocate_Message_Zel(handle, 2, 1), ZEL_ESTACKFULL);
    EXPECT_EQ(Chan(2, kTrStkPtr), stack);
    EXPECT_EQ(Chan(2, kTrStkCnt), 3);
    EXPECT_EQ(Allocator(), before);
}

// With configuration 0x0100 the set-up takes a second area right behind the stack: 16 bytes per
// message and 40 more. For three messages it runs from 34 to 121, and the frame end register holds
// 120, the offset of the last word.
TEST_F(Transmit, FrameModeReservesTheFrameArea) {
    ASSERT_EQ(Setup_Transmit_Channel_Zel(handle, 3, 0x0100, 3, 0), 0);
    EXPECT_EQ(Chan(3, kFrStart), 2 + 32);
    EXPECT_EQ(Chan(3, kFrEnd), 2 + 32 + 3 * 16 + 40 - 2) << "its last word";
    EXPECT_EQ(Allocator(), 2u + 32 + 3 * 16 + 40);
}

TEST_F(Transmit, SetupRefusalsInTheirOrder) {
    struct Case {
        const char* what;
        usint channel, config, messages;
        uint16_t globalStart, brdStatus;
        int expected;
    };
    // Several rows break two rules at once, so the expected code shows which check comes first.
    // 8000 messages need over 64,000 bytes and also ask for rate scheduling, yet the room error
    // wins. The last row sets status bit 0x2000, which lets the rate check pass, so that the
    // receiver check answers.
    const Case cases[] = {
        {"channel 10", 10, 0x0001, 3, 0, 0x07FF, ZEL_EBAD_XMTSETUP},
        {"no messages", 2, 0x0001, 0, 0, 0x07FF, ZEL_EBAD_XMTSETUP},
        {"format change while running", 2, 0x0001, 3, 0x0001, 0x07FF, ZEL_EFORMAT_RUNNING},
        {"no room before the rate check", 2, 0x0400, 8000, 0, 0x07FF, ZEL_ENOROOM_STACK},
        {"no rate scheduling", 2, 0x0400, 3, 0, 0x07FF, ZEL_ENORATESCHED},
        {"a receiver", 0, 0x0400, 3, 0, 0x27FF, ZEL_ENOTXMT},
    };
    for (const Case& c : cases) {
        // Both registers are written for every row, as a value from the row before would otherwise
        // carry over, such as the running state in the third.
        SetWord(kGlobalStart, c.globalStart);
        SetWord(kBrdStatus, c.brdStatus);
        EXPECT_EQ(Setup_Transmit_Channel_Zel(handle, c.channel, c.config, c.messages, 0), c.expected) << c.what;
        EXPECT_EQ(Allocator(), 2u) << c.what;
    }
}

TEST_F(Transmit, LoadWritesTheBlockAndTheWords) {
    ASSERT_EQ(Setup_Transmit_Channel_Zel(handle, 2, 0x0001, 3, 0), 0);
    ASSERT_EQ(Allocate_Message_Zel(handle, 2, 5), 1);
    // Sets bit 0x0040 in the control word before the load, so that the load can be seen to keep
    // it.
    ASSERT_EQ(Set_Skip_Message_Zel(handle, 2, 1, 64), 0);
    const uint32_t data = Block(2, 0, 2);
    // Eleven words for a message of ten: the last one, 0x9999, must never reach the module.
    std::vector<usint> words = {0x1234, 0x5678, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888, 0x9999};

    // Covers the stack, the 20 data bytes and 4 bytes behind them, so a write to the block or past
    // the message would show.
    const std::vector<uint16_t> before = Words(2, data + 24);
    EXPECT_EQ(Load_Message_Zel(handle, 2, 1, 0, 6, 4, 10, words.data()), ZEL_EBAD_MSGPARAM) << "six words into five";
    EXPECT_EQ(Words(2, data + 24), before) << "a refused load changes nothing";

    ASSERT_EQ(Load_Message_Zel(handle, 2, 1, 0x03, 5, 4, 10, words.data()), 0);
    // 0x0003 from the load and 0x0040 from the skip call give 0x0043.
    EXPECT_EQ(Block(2, 0, 0), 0x0043) << "error injection, the skip bit stays";
    EXPECT_EQ(Block(2, 0, 1), 0x0405) << "word count, inter-word delay";
    EXPECT_EQ(Block(2, 0, 3), 10) << "inter-message value as given";
    EXPECT_EQ(Words(data, data + 20), std::vector<uint16_t>(words.begin(), words.begin() + 10));
    EXPECT_EQ(Word(data + 20), 0) << "nothing behind the message";

    // Only message 1 is allocated, so numbers 0 and 2 are both refused. Count and delay share one
    // word of the block, a byte each, which is why 256 fits neither.
    const struct {
        usint msg, err, count, delay, rate;
        int expected;
    } refusals[] = {
        {0, 0, 1, 0, 1, ZEL_EBAD_MSGNUM}, {2, 0, 1, 0, 1, ZEL_EBAD_MSGNUM},   {1, 0, 0, 0, 1, ZEL_EBAD_MSGPARAM},
        {1, 0, 256, 0, 1, ZEL_EBAD_MSGPARAM}, {1, 0, 1, 256, 1, ZEL_EBAD_MSGPARAM},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(Load_Message_Zel(handle, 2, r.msg, r.err, r.count, r.delay, r.rate, words.data()), r.expected);
    // Channel 3 exists but was not set up and so has no stack. Channel 10 is out of range and gets
    // the parameter error instead.
    EXPECT_EQ(Load_Message_Zel(handle, 3, 1, 0, 1, 0, 1, words.data()), ZEL_ENOSTACK);
    EXPECT_EQ(Load_Message_Zel(handle, 10, 1, 0, 1, 0, 1, words.data()), ZEL_EBAD_MSGPARAM);
}

// Configuration bit 0x0400 turns on rate scheduling, and the two lowest bits choose the bit rate
// that converts the rate into the block's inter-message value.
TEST_F(Transmit, RateScheduledInterMessageValues) {
    SetWord(kBrdStatus, 0x27FF);
    ASSERT_EQ(Set_Prog_Bit_Rate_Zel(handle, 100000), 0);
    struct Case {
        usint config, rate;
        int result;
        uint16_t intermsg;
    };
    // The low-speed result is cut, not rounded: 10 * 6.25 = 62.5 gives 62. At high speed 1311 * 50
    // = 65,550 exceeds 16 bits and is refused, while 1310 would give 65,500 and fit.
    const Case cases[] = {
        {0x0401, 10, 0, 500},  // high speed: 50 units per rate step
        {0x0400, 10, 0, 62},   // low speed: 6.25
        {0x0402, 10, 0, 500},  // programmable: rate x 100,000 / 2,000
        {0x0403, 10, 0, 0xAAAA},  // no bit rate: left as it was
        {0x0401, 1311, ZEL_EBAD_MSGPARAM, 0xAAAA},
        {0x0401, 0, ZEL_EBAD_MSGPARAM, 0xAAAA},
        {0x0001, 1311, 0, 1311},  // without rate scheduling: as given
    };
    usint words[2] = {1, 2};
    for (const Case& c : cases) {
        ASSERT_EQ(Setup_Transmit_Channel_Zel(handle, 9, c.config, 1, 0), 0);
        ASSERT_EQ(Allocate_Message_Zel(handle, 9, 1), 1);
        // Each row sets the channel up again, so the block is found through the stack pointer and
        // not at a fixed offset.
        const uint32_t block = Chan(9, kTrStkPtr);
        // The marker tells a word left alone from one that was written, both for refused loads and
        // for the configuration without a bit rate.
        SetWord(block + 6, 0xAAAA);
        EXPECT_EQ(Load_Message_Zel(handle, 9, 1, 0, 1, 0, c.rate, words), c.result) << c.config << " " << c.rate;
        EXPECT_EQ(Word(block + 6), c.intermsg) << c.config << " " << c.rate;
    }
}

TEST_F(Transmit, SkipAndSendOnce) {
    ASSERT_EQ(Setup_Transmit_Channel_Zel(handle, 2, 0x0001, 2, 0), 0);
    ASSERT_EQ(Allocate_Message_Zel(handle, 2, 1), 1);
    ASSERT_EQ(Set_Skip_Message_Zel(handle, 2, 1, 64), 0);
    EXPECT_EQ(Block(2, 0, 0), 0x0040);
    ASSERT_EQ(Set_Skip_Message_Zel(handle, 2, 1, 1), 0);
    EXPECT_EQ(Block(2, 0, 0), 0x0000) << "any other flag clears it";
    // The stack has room for two messages, but only one is allocated, and the check goes by the
    // allocated ones.
    EXPECT_EQ(Set_Skip_Message_Zel(handle, 2, 2, 64), ZEL_EBAD_SKIPMSG);
    EXPECT_EQ(Set_Skip_Message_Zel(handle, 3, 1, 64), ZEL_ENOSTACK);
    EXPECT_EQ(Set_Skip_Message_Zel(handle, 10, 1, 64), ZEL_EBADCHAN_SKIP);

    EXPECT_EQ(Set_Transmit_Message_Once_Zel(handle, 2, 1), ZEL_ENOONCE) << "no Nios firmware";
    // Send-once needs both the processor flag and revision 624 or later. The flag with 623 is
    // still refused, which pins the limit.
    cardzel[handle].isNiosProcessor = 1;
    SetWord(kRevision, 623);
    EXPECT_EQ(Set_Transmit_Message_Once_Zel(handle, 2, 1), ZEL_ENOONCE);
    SetWord(kRevision, 624);
    EXPECT_EQ(Set_Transmit_Message_Once_Zel(handle, 10, 1), ZEL_EBADCHAN_SKIP);
    // Offset 2 is the control word of block 0. Of 0x0045 the skip bit 0x0040 goes, 0x0005 stays
    // and 0x0080 is added, which gives 0x0085.
    SetWord(2, 0x0045);
    ASSERT_EQ(Set_Transmit_Message_Once_Zel(handle, 2, 1), 0);
    EXPECT_EQ(Block(2, 0, 0), 0x0085) << "once set, skip cleared, error injection kept";
}

TEST_F(Transmit, FramesAndCounters) {
    ASSERT_EQ(Setup_Transmit_Channel_Zel(handle, 2, 0x0001, 3, 5), 0);
    for (int m = 0; m < 3; ++m) ASSERT_EQ(Allocate_Message_Zel(handle, 2, 1), m + 1);
    // With three messages allocated: begin 0, begin past the last, end past the last, and end
    // before begin.
    const struct {
        usint begin, end;
    } badRanges[] = {{0, 2}, {4, 0}, {1, 4}, {3, 2}};
    for (const auto& r : badRanges) EXPECT_EQ(Setup_Frame_Zel(handle, 2, r.begin, r.end), ZEL_ENOHANDLE);
    EXPECT_EQ(Setup_Frame_Zel(handle, 0, 1, 1), ZEL_ENOTXMT) << "a receiver";
    ASSERT_EQ(Setup_Frame_Zel(handle, 2, 2, 2), 0);
    EXPECT_EQ(Chan(2, kTrStkCnt), 1);
    EXPECT_EQ(Chan(2, kTrStkPtr), 2 + 8);

    // The loop count from the set-up is still there after the frame was chosen.
    EXPECT_EQ(Read_Tx_Loop_Cnt_Zel(handle, 2), 5);
    ASSERT_EQ(Set_Transmit_Loop_Counter_Zel(handle, 2, 9), 0);
    EXPECT_EQ(Chan(2, kTrLoopCnt), 9);
    EXPECT_EQ(Set_Transmit_Loop_Counter_Zel(handle, 1, 9), ZEL_ENOTXMT);
    // The total of words sent is read from the channel's kRcvCount register, so the test plants a
    // value there.
    SetChan(2, kRcvCount, 4321);
    EXPECT_EQ(Read_Tx_Total_Words_Sent_Zel(handle, 2), 4321);
    EXPECT_EQ(Read_Tx_Total_Words_Sent_Zel(handle, 10), ZEL_EBADCHAN_WORDSSENT);
    EXPECT_EQ(Read_Tx_Loop_Cnt_Zel(handle, 10), ZEL_EBADCHAN_LOOPCNT);
    EXPECT_EQ(Allocate_Message_Zel(handle, 10, 1), ZEL_EBAD_MSGSIZE);
    // The largest message has 255 words, in line with the one-byte word count of a block.
    EXPECT_EQ(Allocate_Message_Zel(handle, 2, 256), ZEL_EBAD_MSGSIZE);
    EXPECT_EQ(Allocate_Message_Zel(handle, 3, 1), ZEL_ENOSTACK);
}

// ---------------------------------------------------------------------------
// Transmit FIFOs.

constexpr uint32_t kTicks = 0, kNumEntries = 2, kNextTransmit = 4, kNextLoad = 6, kInterruptIndex = 10,
                   kStopIndex = 12, kFifoData = 20;

// Channel 3 with a list for two FIFOs, of which only FIFO 0 is allocated, with four entries. The
// list has to come first, since allocating a FIFO stores its header's offset there.
class Fifos : public Transmit {
protected:
    void SetUp() override {
        Transmit::SetUp();
        ASSERT_EQ(Allocate_MAX_Transmit_FIFOs_Zel(handle, 3, 2), 0);
        ASSERT_EQ(Allocate_Transmit_FIFO_Zel(handle, 3, 0, 4, 1050), 0);
        fifo = Word(Chan(3, kTrStkPtr));
    }
    // Control and data both count up with the index, so a word read back tells which entry it came
    // from: entry 3 has control 0x13 and data base + 3.
    std::vector<FIFO_DATA_CONTROL> Entries(int n, int32_t base) const {
        std::vector<FIFO_DATA_CONTROL> e;
        for (int i = 0; i < n; ++i) e.push_back({0x10 + i, base + i});
        return e;
    }
    uint32_t fifo = 0;
};

TEST_F(Fifos, AllocationLaysOutTheListAndTheHeader) {
    EXPECT_EQ(Chan(3, kTrStkPtr), 2);
    EXPECT_EQ(Chan(3, kTrStkCnt), 2);
    EXPECT_EQ(fifo, 6u) << "behind the two list entries";
    // Equal load and transmit indexes mean a full FIFO, so a new one cannot start with both at 0.
    // From 0xFFFF the first load goes to entry 0.
    EXPECT_EQ(Word(fifo + kNextLoad), 0xFFFF);
    EXPECT_EQ(Word(fifo + kNextTransmit), 0);
    EXPECT_EQ(Word(fifo + kTicks), 10) << "1,050 / 100";
    EXPECT_EQ(Word(fifo + kInterruptIndex), 0xFFFE);
    EXPECT_EQ(Word(fifo + kStopIndex), 0xFFFD);
    // A header of 20 bytes and four entries of 6 bytes end at 50, where the next FIFO begins.
    EXPECT_EQ(Allocator(), 6u + 20 + 4 * 6);

    ASSERT_EQ(Allocate_Transmit_FIFO_Zel(handle, 3, 1, 2, 100), 0);
    EXPECT_EQ(Word(2 + 2), 50);
    EXPECT_EQ(Allocator(), 50u + 20 + 2 * 6);

    // Limits of the data model; nothing is allocated past them.
    EXPECT_EQ(Allocate_Transmit_FIFO_Zel(handle, 3, 2, 1, 100), ZEL_EINVAL) << "only two FIFOs";
    EXPECT_EQ(Allocate_Transmit_FIFO_Zel(handle, 3, -1, 1, 100), ZEL_EINVAL);
    EXPECT_EQ(Allocate_Transmit_FIFO_Zel(handle, 3, 1, 11000, 100), ZEL_EINVAL) << "past the allocation area";
    EXPECT_EQ(Allocate_MAX_Transmit_FIFOs_Zel(handle, 10, 1), ZEL_EINVAL);
    EXPECT_EQ(Allocator(), 82u);
    // One entry too many: 10,663 entries would end at 26 + 63,978 = 64,004, while 10,662 end at
    // 63,998 and fit.
    EXPECT_EQ(Set_Transmit_FIFO_Size_Zel(handle, 3, 0, (64000 - 6 - 20) / 6 + 1), ZEL_EINVAL);
    EXPECT_EQ(Set_Transmit_FIFO_Size_Zel(handle, 3, 0, -1), ZEL_EINVAL);
}

// Call the load index L and the transmit index T. Loading runs from L up to T and stops there, so
// entries not yet sent are not overwritten.
TEST_F(Fifos, LoadStopsAtTheFirmwaresTransmitIndex) {
    ASSERT_EQ(Set_Transmit_FIFO_Size_Zel(handle, 3, 0, 4), 0);
    EXPECT_EQ(Word(fifo + kNumEntries), 4);
    int loaded = -1, start = -1;

    std::vector<FIFO_DATA_CONTROL> six = Entries(6, 0x12345670);
    ASSERT_EQ(Load_Transmit_FIFO_Zel(handle, 3, 0, six.data(), 6, &loaded, &start), 0);
    EXPECT_EQ(loaded, 4);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(Word(fifo + kNextLoad), 4) << "not wrapped";
    // An entry: control, data high, data low.
    EXPECT_EQ(Word(fifo + kFifoData + 6 * 3), 0x13);
    EXPECT_EQ(Word(fifo + kFifoData + 6 * 3 + 2), 0x1234);
    EXPECT_EQ(Word(fifo + kFifoData + 6 * 3 + 4), 0x5673);

    // Plays the firmware's part by moving T to 2, which frees entries 0 and 1.
    ASSERT_EQ(Load_Transmit_FIFO_numtransmittedZel(handle, 3, 0, 2), 0);  // the firmware sent two
    int t = -1;
    ASSERT_EQ(Get_Transmit_FIFO_NextTransmitIndex_Zel(handle, 3, 0, &t), 0);
    EXPECT_EQ(t, 2);
    std::vector<FIFO_DATA_CONTROL> three = Entries(3, 0x0000AB00);
    // L is 4, one past the end, and counts as 0 here. Two of the three entries fit before T = 2,
    // and L ends at 2.
    ASSERT_EQ(Load_Transmit_FIFO_Zel(handle, 3, 0, three.data(), 3, &loaded, &start), 0);
    EXPECT_EQ(loaded, 2);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(Word(fifo + kNextLoad), 2);
    EXPECT_EQ(Word(fifo + kFifoData + 6 * 1 + 4), 0xAB01);
    EXPECT_EQ(Word(fifo + kFifoData + 6 * 2 + 4), 0x5672) << "the entry not yet sent stays";

    ASSERT_EQ(Load_Transmit_FIFO_Zel(handle, 3, 0, three.data(), 3, &loaded, &start), 0);
    EXPECT_EQ(loaded, 0) << "L = T: full";
    EXPECT_EQ(start, 2);
    EXPECT_EQ(Load_Transmit_FIFO_Zel(handle, 3, 1, three.data(), 3, &loaded, &start), ZEL_EINVAL)
        << "FIFO 1 was never allocated: its list entry names no header";
}

// numEntries comes from module memory: a value that would put entries past
// the allocation area is refused before anything is written.
TEST_F(Fifos, LoadRefusesASizePastTheAllocationArea) {
    // Written straight to the header, past the check in the size call. 20,000 entries would need
    // 120,000 bytes.
    SetWord(fifo + kNumEntries, 20000);
    const std::vector<uint16_t> before = Words(0, 64000);
    // These 100 entries alone would fit, ending at 26 + 600 = 626, so the refusal comes from the
    // stored size and not from the number to load.
    std::vector<FIFO_DATA_CONTROL> many = Entries(100, 0);
    int loaded = -1, start = -1;
    EXPECT_EQ(Load_Transmit_FIFO_Zel(handle, 3, 0, many.data(), 100, &loaded, &start), ZEL_EINVAL);
    EXPECT_EQ(Words(0, 64000), before);
}

// The stop and interrupt indexes are not checked against the FIFO's size: 0x12345 is stored as
// 0x2345. Only the FIFO number and the handle are refused.
TEST_F(Fifos, IndexesKeepTheirLowSixteenBits) {
    ASSERT_EQ(Set_Transmit_FIFO_StopIndex_Zel(handle, 3, 0, 0x12345), 0);
    ASSERT_EQ(Set_Transmit_FIFO_InterruptIndex_Zel(handle, 3, 0, 0x10007), 0);
    EXPECT_EQ(Word(fifo + kStopIndex), 0x2345);
    EXPECT_EQ(Word(fifo + kInterruptIndex), 0x0007);
    EXPECT_EQ(Set_Transmit_FIFO_StopIndex_Zel(handle, 3, 5, 1), ZEL_EINVAL);
    EXPECT_EQ(Set_Transmit_FIFO_StopIndex_Zel(ZEL_MAX_HANDLES, 3, 0, 1), ZEL_EBADHANDLE);
}

}  // namespace
