// USB 2 channel: whole messages over the byte streams of the two interfaces
// of an FT2232H bridge, through the USB 2 shim library.
#include "UsbFtd2xx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Host2Dpr_Error.h"
#include "UsbChannelSupport.h"

namespace {

constexpr const char* kClass = "CUsbFtd2xx";
constexpr DWORD kMaxMessage = 256;      // what the bridge moves in one transfer

int ReadUsb2(int handle, unsigned char* buffer, unsigned maxChars, unsigned* numRead, unsigned /*no pipes*/) {
    return Read_BUF_SIZE_Usb2xx(handle, buffer, maxChars, numRead);  // bounded by the interface's 50 ms
}

constexpr t_UsbShimCalls kCalls = {kClass, "Init_Usb2xx", "Release_Usb2xx", "Write_BUF_SIZE_Usb2xx",
                                    "Read_BUF_SIZE_UsbQz", Init_Usb2xx, Release_Usb2xx, GetUsb2xxDevSerNums,
                                    Write_BUF_SIZE_Usb2xx, ReadUsb2, ReadUsb2, 0, 0, kMaxMessage};

}  // namespace

CCriticalSectionSynchronization CUsbFtd2xx::mExclusiveInterruptReadUsb2xx;
std::atomic<unsigned> CUsbFtd2xx::visitNum{0};

CUsbFtd2xx::CUsbFtd2xx(WORD vendorID, WORD productID, BYTE* pSerialNum, BYTE* pDeviceTypeString,
                       BYTE dataOrIntFlag)
    : CUsbBridgeChannel(kCalls, kMaxMessage, vendorID, productID, pSerialNum, pDeviceTypeString, dataOrIntFlag,
                        mReadIntMessage, mReadIntMessagePresentFlag) {
    mInitMemberVars();
    mConstructPart2();
}

CUsbFtd2xx::CUsbFtd2xx(WORD vendorID, WORD productID, BYTE* pDeviceTypeString, BYTE dataOrIntFlag)
    : CUsbFtd2xx(vendorID, productID, reinterpret_cast<BYTE*>(const_cast<char*>("*")), pDeviceTypeString,
                 dataOrIntFlag) {}

CUsbFtd2xx::~CUsbFtd2xx() = default;

void CUsbFtd2xx::mInitMemberVars() {
    std::memset(mReadIntMessage, 0, vhlusb::kUsedSlots * sizeof mReadIntMessage[0]);
    std::fill(std::begin(mReadIntMessagePresentFlag), std::end(mReadIntMessagePresentFlag), false);
    for (std::atomic<int>& offset : mArmedOffset) offset.store(kNotArmed);
    mStreamLength = 0;
}

// The texts first: each presence test reads the device list.
bool CUsbFtd2xx::mIsAmbiguous() const {
    if (!vhlusb::IsText(mSerialNum, "*")) return false;
    for (const vhlusb::Usb2Model& known : vhlusb::kUsb2Models)
        if (vhlusb::IsText(mDeviceTypeString, known.model))
            return IsMoreThanOneUsb2xxDevicePresent() && !known.exactlyOnePresent();
    return false;  // another model is opened by its description
}

// ---------------------------------------------------------------------------
// Requests and replies

void CUsbFtd2xx::mWriteMessageToDpr(unsigned numBytes) {
    mLastError = eSuccessfulCompletion;
    mLastErrorAdditionalDbgInfo[0] = '\0';
    const unsigned n = std::min<unsigned>(numBytes, sizeof mWriteMessage);
    unsigned written = 0;
    int result = Write_BUF_SIZE_Usb2xx(mEUHandle, mWriteMessage, n, &written);
    if (result == eSuccessfulCompletion && written < n) {
        AddToLog("[CUsbFtd2xx::mWriteMessageToDpr] FTDI reports an error calling Write_BUF_SIZE_Usb2xx; %u bytes "
                 "were written instead of %u.",
                 written, n);
        // The stream has no message boundaries: what went out already must
        // not go out twice, so only the rest is sent.
        const unsigned rest = n - written;
        unsigned more = 0;
        result = Write_BUF_SIZE_Usb2xx(mEUHandle, mWriteMessage + written, rest, &more);
        if (result == eSuccessfulCompletion) {
            AddToLog("[CUsbFtd2xx::mWriteMessageToDpr] Resent the message; this time %u bytes were written instead "
                     "of %u.",
                     more, rest);
            // The box now holds a cut message: that is no success.
            if (more < rest) mLastError = eWriteTimeout;
        }
    }
    if (result != eSuccessfulCompletion) {
        mLastError = result;
        LogError("[CUsbFtd2xx::mWriteMessageToDpr] Error calling Write_BUF_SIZE_Usb2xx", result);
        AddToLog("Write_BUF_SIZE_Usb2xx input parameters were: mEUHandle = %d, mWriteMessage buffer at 0x%08X, and "
                 "numCharsToWrite = %d",
                 mEUHandle, static_cast<unsigned>(reinterpret_cast<uintptr_t>(mWriteMessage)), static_cast<int>(n));
    }
}

// Bytes still queued on the data interface belong to earlier requests: a
// late or duplicated reply, or the tail of a cut one. The interrupt
// interface queues interrupt messages, which are never stale.
int CUsbFtd2xx::mDiscardStaleInput() {
    if (mDataOrIntFlag != 'A' || !mDeviceIsOpen) return eSuccessfulCompletion;
    return Purge_Usb2xx(mEUHandle);
}

void CUsbFtd2xx::mSetRWTimeouts() {
    mLastError = SetRWTimeouts_Usb2xx(mEUHandle, mRWTimeoutsMillisec);
    if (mLastError != eSuccessfulCompletion)
        LogError("[CUsbFtd2xx::mSetRWTimeouts] Error calling SetRWTimeouts_Usb2xx", mLastError);
}

// ---------------------------------------------------------------------------
// Interrupts

void CUsbFtd2xx::mWait_For_Module_Interrupt(WORD module, unsigned interruptEventReqOffset,
                                            unsigned timeOutInMilliSeconds, int* pErrReturn) {
    const unsigned visit = ++visitNum;
    const bool timing = MeasureIntTiming();
    mBeginWait();
    // Known before the box can answer the arm, so whichever wait reads the
    // message takes it for this module's.
    mArmedOffset[module & DPR_CMD_MODULE_MASK].store(static_cast<int>(interruptEventReqOffset));
    if (timing) TimeStampFPrint("mWait_For_Module_Interrupt::WriteByteToDpr(TurnOnInterrupts)");
    const int armed = mArmInterrupt(module, interruptEventReqOffset, false);  // module | 0x28 in interrupt state
    if (timing) TimeStampFPrint("mWait_For_Module_Interrupt::WriteByteToDpr(TurnOnInterrupts) - completed");
    if (armed != eSuccessfulCompletion) {
        *pErrReturn = mEndWait(armed);
        return;
    }

    ChannelLock hold(mExclusiveInterruptReadUsb2xx);
    const unsigned slot = module & DPR_CMD_MODULE_MASK;
    const unsigned headerSize = mInterruptHeaderSize();
    int readResult = eSuccessfulCompletion;
    if (!mReadIntMessagePresentFlag[slot]) {
        SetRWTimeouts_Usb2xx(mEUHandle, timeOutInMilliSeconds);
        readResult = mReadWaitedInterrupt(headerSize + 1, timeOutInMilliSeconds, timing);
    }
    *pErrReturn = mEndInterruptWait(module, interruptEventReqOffset, visit, headerSize, readResult);
}

void CUsbFtd2xx::mReadInterruptMessageFromDpr(unsigned numBytes, int* pErrReturn) {
    *pErrReturn = eSuccessfulCompletion;
    const unsigned n = std::min(numBytes, kStreamBytes);
    const unsigned room = mStreamLength < n ? n - mStreamLength : 0;
    unsigned got = 0;
    if (room > 0) {
        const int result = Read_BUF_SIZE_Usb2xx(mEUHandle, mStreamBytes + mStreamLength, room, &got);
        if (result != eSuccessfulCompletion) {
            *pErrReturn = result;
            mLogCallError("mReadInterruptMessageFromDpr", "Read_BUF_SIZE_UsbQz", result);
            return;
        }
        mStreamLength += std::min(got, room);
    }
    if (mTakeStreamMessages(n)) return;
    *pErrReturn = eReadTimeout;
    if (got > 0)
        mLogCallError("mReadInterruptMessageFromDpr", "Read_BUF_SIZE_UsbQz", eReadTimeout,
                      " (result was a partial read)");
}

int CUsbFtd2xx::mArmedModuleAtStreamStart() const {
    for (WORD module = 0; module < vhlusb::kUsedSlots; ++module) {
        const int offset = mArmedOffset[module].load();
        if (offset != kNotArmed &&
            mIsExpectedInterruptHeader(mStreamBytes, module, static_cast<unsigned>(offset), mStreamLength))
            return module;
    }
    return kNotArmed;
}

bool CUsbFtd2xx::mTakeStreamMessages(unsigned messageSize) {
    bool stored = false;
    unsigned char dropped[kStreamBytes];
    unsigned droppedLength = 0;
    while (mStreamLength > 0) {
        const bool armed = mArmedModuleAtStreamStart() != kNotArmed;
        if (armed && mStreamLength < messageSize) break;  // the rest comes with a later read
        const unsigned taken = armed ? messageSize : 1;
        if (armed) {
            vhlusb::StoreInterruptMessage(mReadIntMessage, mReadIntMessagePresentFlag, mStreamBytes, messageSize);
            stored = true;
        } else if (droppedLength < sizeof dropped) {
            dropped[droppedLength++] = mStreamBytes[0];
        }
        std::memmove(mStreamBytes, mStreamBytes + taken, mStreamLength - taken);
        mStreamLength -= taken;
    }
    if (droppedLength > 0) {
        char hex[3 * kStreamBytes + 1];
        CHost2Dpr::HexByteString(dropped, static_cast<int>(droppedLength), hex, sizeof hex);
        char text[200];
        std::snprintf(text, sizeof text,
                      "[CUsbFtd2xx::mReadInterruptMessageFromDpr] Dropped %u bytes that begin no armed interrupt "
                      "message: %s",
                      droppedLength, hex);
        LogError(text, eIntReplyMismatch);
    }
    return stored;
}
