// Byte offsets of the 429 module's memory for the tests, written out as the
// module's memory map gives them rather than taken from the library's header
// or the firmware model, so that a wrong offset in either shows.
#ifndef VHL_TEST_MODULEMAP_H
#define VHL_TEST_MODULEMAP_H

#include <cstdint>

namespace img {
// Global registers.
constexpr uint32_t kSerialNum = 0xFF2E;
constexpr uint32_t kLastWritten = 0xFF3A;
constexpr uint32_t kIntStatusBusy = 0xFF3C;
// The merged ring's registers.
constexpr uint32_t kGlbIntStatus = 0xFF3E;
constexpr uint32_t kGlbIntTrigCond = 0xFF40;
constexpr uint32_t kGlbConfig = 0xFF42;
constexpr uint32_t kGlbLblTrig = 0xFF44;
constexpr uint32_t kGlbErrCnt = 0xFF46;
constexpr uint32_t kGlbIntrvl = 0xFF48;
constexpr uint32_t kGlbWraparound = 0xFF4A;
constexpr uint32_t kGlbCntTrig = 0xFF4C;
constexpr uint32_t kGlbCount = 0xFF4E;
constexpr uint32_t kGlbFilter = 0xFF50;
constexpr uint32_t kGlbCurrent = 0xFF52;
constexpr uint32_t kGlbEnd = 0xFF54;
constexpr uint32_t kGlbStart = 0xFF56;
constexpr uint32_t kRcvMode = 0xFF58;
constexpr uint32_t kChConfig = 0xFF5A;
constexpr uint32_t kBitRate = 0xFF6E;
constexpr uint32_t kChanInt = 0xFF70;
constexpr uint32_t kRevision = 0xFF72;
constexpr uint32_t kBrdStatus = 0xFF74;
constexpr uint32_t kBoardReady = 0xFF76;
constexpr uint32_t kGlobalStart = 0xFF7A;
constexpr uint32_t kResetTtag = 0xFF7C;
constexpr uint32_t kSoftReset = 0xFF84;
constexpr uint32_t kTtagLo = 0xFF90;
constexpr uint32_t kTtagHi = 0xFF92;
constexpr uint32_t kHwRevision = 0xFF94;
constexpr uint32_t kChEnable = 0xFF98;
constexpr uint32_t kChXmtRcv = 0xFF9A;
constexpr uint32_t kIrigTtag = 0xFFC0;
// Channel registers, inside the channel's block.
constexpr uint32_t kFrEnd = 0x04;
constexpr uint32_t kFrStart = 0x06;
constexpr uint32_t kIntStatus = 0x08;
constexpr uint32_t kIntTrigCond = 0x0A;
constexpr uint32_t kTrLoopCnt = 0x0E;
constexpr uint32_t kTrStkCnt = 0x10;
constexpr uint32_t kTrStkPtr = 0x12;
constexpr uint32_t kRcvLblTrig = 0x14;
constexpr uint32_t kRcvErrCnt = 0x16;
constexpr uint32_t kRcvIntrvl = 0x18;
constexpr uint32_t kRcvCntTrig = 0x1C;
constexpr uint32_t kRcvCount = 0x20;
constexpr uint32_t kRcvFilter = 0x22;
constexpr uint32_t kRcvLut = 0x24;
constexpr uint32_t kRcvCurrent = 0x26;
constexpr uint32_t kRcvEnd = 0x28;
constexpr uint32_t kRcvStart = 0x2A;
constexpr uint32_t kConfig = 0x2E;
constexpr uint32_t ChannelReg(unsigned channel, uint32_t reg) { return 0xFD20 + 48 * channel + reg; }

// Registers of the discrete block of 429 boards, from the block's start.
namespace dio {
constexpr uint32_t kInput = 0x00;
constexpr uint32_t kThreshold = 0x02;
constexpr uint32_t kOutput = 0x04;
constexpr uint32_t kStart = 0x0E;
constexpr uint32_t kReset = 0x10;
constexpr uint32_t kMask = 0x12;
constexpr uint32_t kValue = 0x14;
constexpr uint32_t kPending = 0x16;
constexpr uint32_t kResetPending = 0x18;
constexpr uint32_t kDest = 0x1A;
constexpr uint32_t kHwid = 0x1C;
}  // namespace dio
}  // namespace img

#endif
