// The USB 3 shim over a D3XX stand-in built without FT_FlushPipe, the one
// vendor call it can do without: the box is still served, without a word
// about the missing call, and a purge discards nothing, so the channel's
// header check is what passes over a stale reply.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "BoxOnLink.h"
#include "ShimFixture.h"
#include "TestSupport.h"
#include "UsbFtd3xx.h"
#include "rimousb3.h"

namespace {

using shimtest::Bytes;
using vhlsim::Channel;
using vhltest::operator+;

class Usb3ShimWithoutFlush : public shimtest::ShimFixture {
protected:
    Usb3ShimWithoutFlush() : ShimFixture(Release_Usb3xx) {}
};

TEST_F(Usb3ShimWithoutFlush, OpensWritesReadsAndPurgesWithoutAWord) {
    iniOptions.option_Debug_FTInterface = 1;
    vhlsim::usb::Usb3Listing listing;
    listing.serial = "R2A1";
    vhlsim::usb::AttachedBox& box = Attach(listing);
    testing::internal::CaptureStderr();

    int count = -1;
    EXPECT_EQ(HowManyUsb3xxDevicesPresent(&count), TRUE);
    EXPECT_EQ(count, 1);
    char deviceId[64] = "";
    char serials[64] = "";
    int h = -1;
    ASSERT_EQ(Init_Usb3xx("VHL-RIMO2", "R2A1", 'A', sizeof deviceId, deviceId, &h, sizeof serials, serials), 0);
    Keep(h);
    const auto request = [&] {
        unsigned written = 0;
        ASSERT_EQ(Write_BUF_SIZE_Usb3xx(h, shimtest::kBoardTypeRead.data(),
                                        static_cast<unsigned>(shimtest::kBoardTypeRead.size()), &written),
                  0);
        EXPECT_EQ(written, 8u);
    };
    unsigned n = 0;
    unsigned char reply[16];
    request();
    EXPECT_EQ(Read_BUF_SIZE_Usb3xx(h, reply, sizeof reply, &n, PIPETYPE_DATA), 0);
    EXPECT_EQ(Bytes(reply, reply + n), shimtest::kBoardTypeReply);

    // The reply the box has sent outlives the purge, which reads nothing either.
    request();
    ASSERT_TRUE(vhltest::Eventually(
        [&] { return box.sent(Channel::Data) == shimtest::kBoardTypeReply + shimtest::kBoardTypeReply; },
        std::chrono::seconds(2)));
    const size_t reads = box.reads().size();
    EXPECT_EQ(Purge_Usb3xx(h, PIPETYPE_DATA), 0);
    EXPECT_EQ(box.reads().size(), reads);
    EXPECT_EQ(ReadOnce_BUF_SIZE_Usb3xx(h, reply, sizeof reply, &n, PIPETYPE_DATA), 0);
    EXPECT_EQ(Bytes(reply, reply + n), shimtest::kBoardTypeReply);
    EXPECT_EQ(Release_Usb3xx(h), 0);

    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(vhltest::ReadFile("RimoTiming.log").find("lacks"), std::string::npos);
}

BYTE* Text(const char* text) { return reinterpret_cast<BYTE*>(const_cast<char*>(text)); }

TEST(Usb3ChannelWithoutFlush, PassesOverAStaleReplyByItsHeader) {
    vhltest::BoxOnLink box(vhltest::Link::Usb3, shimtest::BoxDescription(), 5);
    CUsbFtd3xx channel(0x0403, 0x601F, Text(vhltest::BoxOnLink::kSerial), Text(vhltest::BoxOnLink::kUsb3Model),
                       'A');
    ASSERT_FALSE(!channel);
    box.core().writeWord(1, 0x10, 0x1111);
    box.core().writeWord(1, 0x12, 0x2222);
    box.core().log().clear();
    box.core().faults().inject(vhlsim::Fault::duplicate().on(Channel::Data));
    EXPECT_EQ(channel.ReadWordFromDpr(1, 0x10), 0x1111);
    // Both copies are out: the second waits on FIFO 0 for the next request.
    ASSERT_TRUE(box.waitForSent(2));
    EXPECT_EQ(channel.ReadWordFromDpr(1, 0x12), 0x2222);
    EXPECT_EQ(channel.GetLastError(), 0);
    EXPECT_EQ(channel.ReadWordFromDpr(1, 0x10), 0x1111);  // and the stream is in step
}

}  // namespace
