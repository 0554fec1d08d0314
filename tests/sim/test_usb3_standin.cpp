// The stand-in D3XX library called directly, as the USB 3 shim relies on it:
// two FIFOs read from two threads at once, and an abort that wakes only the
// reader of its own pipe.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "FtdiTypes.h"
#include "emulator/BoxCore.h"
#include "usb/UsbBoxes.h"

extern "C" {
ftdi::d3xx::CreateFn FT_Create;
ftdi::CloseFn FT_Close;
ftdi::d3xx::SetPipeTimeoutFn FT_SetPipeTimeout;
ftdi::d3xx::WritePipeFn FT_WritePipe;
ftdi::d3xx::ReadPipeExFn FT_ReadPipeEx;
ftdi::d3xx::AbortPipeFn FT_AbortPipe;
}

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

struct Read {
    ftdi::FT_STATUS status;
    Bytes bytes;
};

Read ReadFifo(ftdi::FT_HANDLE h, uint8_t fifo) {
    uint8_t buffer[64];
    ftdi::ULONG n = 0;
    const ftdi::FT_STATUS status = FT_ReadPipeEx(h, fifo, buffer, sizeof buffer, &n, 0);
    return Read{status, Bytes(buffer, buffer + n)};
}

TEST(Usb3StandIn, AnAbortWakesOnlyTheReaderOfItsPipe) {
    vhlsim::BoxCore core;
    vhlsim::usb::Usb3Listing listing;
    listing.serial = "R2A1";
    const auto box = vhlsim::usb::AttachUsb3Box(core, listing);
    ftdi::FT_HANDLE h = nullptr;
    char serial[] = "R2A1";
    ASSERT_EQ(FT_Create(serial, ftdi::FT_OPEN_BY_SERIAL_NUMBER, &h), ftdi::FT_OK);
    for (uint8_t pipe : {0x82, 0x83}) ASSERT_EQ(FT_SetPipeTimeout(h, pipe, 5000), ftdi::FT_OK);

    const Clock::time_point start = Clock::now();
    auto interrupts = std::async(std::launch::async, ReadFifo, h, 1);
    auto replies = std::async(std::launch::async, ReadFifo, h, 0);
    EXPECT_EQ(replies.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    ASSERT_EQ(FT_AbortPipe(h, 0x83), ftdi::FT_OK);
    EXPECT_EQ(interrupts.get().status, ftdi::FT_OPERATION_ABORTED);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));

    // The reply reader is still there and gets the board-type reply, padded.
    uint8_t request[8] = {0x14, 0x00, 0x32, 0x00, 0x01, 0x00, 0x00, 0x00};
    ftdi::ULONG n = 0;
    ASSERT_EQ(FT_WritePipe(h, 0x02, request, sizeof request, &n, nullptr), ftdi::FT_OK);
    const Read reply = replies.get();
    EXPECT_EQ(reply.status, ftdi::FT_OK);
    EXPECT_EQ(reply.bytes, (Bytes{0x14, 0x00, 0x32, 0x00, 0x01, 0x00, 0x08, 0x55}));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(FT_Close(h), ftdi::FT_OK);
}

}  // namespace
