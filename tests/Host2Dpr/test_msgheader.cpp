// Message header: versions, wire forms, debug byte, import and text form.
#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "DprMsgHeader.h"
#include "IniOptions.h"

namespace {

// Builds headers field by field, exports them and compares the raw bytes, then imports bytes and
// checks the fields. The debug byte of a version 1 export is governed by the global
// iniOptions.option_MsgHeader_DebugByte, so the fixture sets it to 0 before and after each test to
// keep one test's setting out of the next. Make supplies the headers, and Export returns just the
// bytes that belong to the header's version.
class MsgHeaderTest : public ::testing::Test {
protected:
    void SetUp() override { iniOptions.option_MsgHeader_DebugByte = 0; }
    void TearDown() override { iniOptions.option_MsgHeader_DebugByte = 0; }

    static CDprMsgHeader Make(unsigned version, WORD cmd, unsigned offset, WORD count) {
        CDprMsgHeader h;
        h.SetMsgHeaderVer(version);
        h.SetCmdWord(cmd);
        h.SetOffsetAddress(offset);
        h.SetNumDataElements(count);
        return h;
    }

    // The header is not const because exporting also stores the debug byte in it. The buffer fits
    // the larger form, and the 0xEE filler exposes any byte the export failed to write.
    static std::vector<BYTE> Export(CDprMsgHeader& h) {
        std::array<BYTE, 8> wire;
        wire.fill(0xEE);
        h.ExportToMsgHeader(wire.data());
        return std::vector<BYTE>(wire.begin(), wire.begin() + h.GetMsgHeaderSize());
    }
};

TEST_F(MsgHeaderTest, WireFormsOfBothVersions) {
    CDprMsgHeader fresh;
    EXPECT_EQ(fresh.GetMsgHeaderVer(), 0u);
    EXPECT_EQ(fresh.GetMsgHeaderSize(), 6);

    CDprMsgHeader v0 = Make(0, 0x12, 0x10, 1);
    // Words are stored low byte first. Version 0 orders them command, offset, count; version 1
    // puts the count before the offset and ends with the debug byte.
    EXPECT_EQ(Export(v0), (std::vector<BYTE>{0x12, 0x00, 0x10, 0x00, 0x01, 0x00}));
    CDprMsgHeader v1 = Make(1, 0x12, 0x10, 1);
    EXPECT_EQ(Export(v1), (std::vector<BYTE>{0x12, 0x20, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00}));

    // Version 0 carries 16 offset bits, version 1 carries 24.
    CDprMsgHeader far0 = Make(0, 0x108, 0x12345, 0x0203);
    EXPECT_EQ(Export(far0), (std::vector<BYTE>{0x08, 0x01, 0x45, 0x23, 0x03, 0x02}));
    CDprMsgHeader far1 = Make(1, 0x108, 0x12345, 0x0203);
    EXPECT_EQ(Export(far1), (std::vector<BYTE>{0x08, 0x21, 0x03, 0x02, 0x45, 0x23, 0x01, 0x00}));
}

TEST_F(MsgHeaderTest, VersionAndCommandWordBits) {
    struct Case { unsigned asked; int result; unsigned stored; };
    // The version fills the top three bits of the command word. Requests up to 7 are lowered to 1,
    // the highest supported; larger ones return -3100 and leave version 0 in place.
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {5, 1, 1}, {7, 1, 1}, {8, -3100, 0}, {0xFFFF, -3100, 0}};
    for (const Case& c : cases) {
        CDprMsgHeader h;
        h.SetCmdWord(0x1FFF);
        EXPECT_EQ(h.SetMsgHeaderVer(c.asked), c.result) << c.asked;
        EXPECT_EQ(h.GetMsgHeaderVer(), c.stored) << c.asked;
        EXPECT_EQ(h.GetCmdWord() & 0x1FFF, 0x1FFF) << "low bits kept for " << c.asked;
    }
    CDprMsgHeader h;
    h.SetMsgHeaderVer(1);
    h.SetCmdWord(0xE012);  // version bits of the argument are ignored
    // 0xE012 keeps only its low 13 bits, 0x0012, and version 1 adds 0x2000.
    EXPECT_EQ(h.GetCmdWord(), 0x2012);
    EXPECT_EQ(h.GetMsgHeaderSize(), 8);
}

TEST_F(MsgHeaderTest, ImportSetsFieldsAndRejectsUnknownVersions) {
    CDprMsgHeader h;
    const BYTE v1[] = {0x33, 0x20, 0x04, 0x00, 0x45, 0x23, 0x01, 0xA7};
    ASSERT_EQ(h.ImportFromMsgHeader(v1), 0);
    EXPECT_EQ(h.GetCmdWord(), 0x2033);
    EXPECT_EQ(h.GetNumDataElements(), 4);
    EXPECT_EQ(h.GetOffsetAddress(), 0x12345u);
    EXPECT_EQ(h.GetMsgHeaderDebug(), 0xA7);

    // Command word 0x4001 carries version 2. The other bytes differ from the previous import, so a
    // partly applied one would show.
    const BYTE v2[] = {0x01, 0x40, 0x09, 0x00, 0x09, 0x00, 0x09, 0x09};
    EXPECT_EQ(h.ImportFromMsgHeader(v2), -3100);
    EXPECT_EQ(h.GetCmdWord(), 0x2033);
    EXPECT_EQ(h.GetOffsetAddress(), 0x12345u);

    // The previous import left debug byte 0xA7 and offset bits above 16; a version 0 import must
    // clear both.
    const BYTE v0[] = {0x11, 0x00, 0xCD, 0xAB, 0x02, 0x00};
    ASSERT_EQ(h.ImportFromMsgHeader(v0), 0);
    EXPECT_EQ(h.GetCmdWord(), 0x0011);
    EXPECT_EQ(h.GetOffsetAddress(), 0xABCDu);
    EXPECT_EQ(h.GetNumDataElements(), 2);
    EXPECT_EQ(h.GetMsgHeaderDebug(), 0);
}

TEST_F(MsgHeaderTest, DebugByteFixedValueAndVersionZero) {
    iniOptions.option_MsgHeader_DebugByte = 0x5A;
    CDprMsgHeader v1 = Make(1, 0x02, 0x10, 1);
    EXPECT_EQ(Export(v1)[7], 0x5A);
    // A second export gives the same byte, so a fixed value does not count up.
    EXPECT_EQ(Export(v1)[7], 0x5A);
    EXPECT_EQ(v1.GetMsgHeaderDebug(), 0x5A);

    CDprMsgHeader v0 = Make(0, 0x02, 0x10, 1);
    EXPECT_EQ(Export(v0).size(), 6u);
    EXPECT_EQ(v0.GetMsgHeaderDebug(), 0);
}

TEST_F(MsgHeaderTest, DebugByteCounterAdvancesAndWraps) {
    iniOptions.option_MsgHeader_DebugByte = -1;
    CDprMsgHeader a = Make(1, 0x02, 0, 1);
    CDprMsgHeader b = Make(1, 0x12, 4, 2);
    // The counter is shared by all headers and its start is not assumed, so the first export sets
    // the baseline.
    BYTE previous = Export(a)[7];
    for (int i = 0; i < 300; ++i) {  // passes 255 at least once
        CDprMsgHeader& h = (i % 2) ? a : b;
        const BYTE next = Export(h)[7];
        // The cast wraps the expectation, so 255 is followed by 0.
        EXPECT_EQ(next, static_cast<BYTE>(previous + 1));
        EXPECT_EQ(h.GetMsgHeaderDebug(), next);
        previous = next;
    }
    // Version 0 exports and the text form do not take a counter value.
    CDprMsgHeader v0 = Make(0, 0x02, 0, 1);
    Export(v0);
    char text[32];
    a.GetMsgHeaderString(text, sizeof text);
    EXPECT_EQ(Export(a)[7], static_cast<BYTE>(previous + 1));
}

TEST_F(MsgHeaderTest, DebugByteCounterIsAtomicAcrossThreads) {
    iniOptions.option_MsgHeader_DebugByte = -1;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 1024;
    // Sized before the threads start, so each one appends to its own element and the counter is
    // all they contend for.
    std::vector<std::vector<BYTE>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&seen, t] {
            CDprMsgHeader h = Make(1, 0x02, 0, 1);
            BYTE wire[8];
            for (int i = 0; i < kPerThread; ++i) {
                h.ExportToMsgHeader(wire);
                seen[t].push_back(wire[7]);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    std::array<int, 256> histogram{};
    for (const auto& v : seen)
        for (BYTE b : v) ++histogram[b];
    // 4 × 1024 exports are 16 full rounds of 256, so each value must occur 16 times wherever the
    // counter began. A lost increment would upset the counts.
    for (int value = 0; value < 256; ++value) EXPECT_EQ(histogram[value], kThreads * kPerThread / 256) << value;
}

TEST_F(MsgHeaderTest, HeaderTextAndItsLengthLimit) {
    CDprMsgHeader v0 = Make(0, 0x12, 0x10, 1);
    char text[64];
    // The text has 15 characters plus a terminator, so 16 is the smallest size that fits; one less
    // gives an empty string, not a shortened one.
    v0.GetMsgHeaderString(text, 16);
    EXPECT_STREQ(text, "0012 0010 0001 ");
    v0.GetMsgHeaderString(text, 15);
    EXPECT_STREQ(text, "");

    CDprMsgHeader v1 = Make(1, 0x12, 0x12345, 3);
    v1.SetMsgHeaderDebug(0xA7);
    v1.GetMsgHeaderString(text, 21);
    // The last group joins the debug byte A7 with offset bits 16 to 23, here 01.
    EXPECT_STREQ(text, "2012 0003 2345 A701 ");
    v1.GetMsgHeaderString(text, 20);
    EXPECT_STREQ(text, "");
}

}  // namespace
