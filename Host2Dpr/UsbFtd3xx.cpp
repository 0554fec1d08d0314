// USB 3 channel: one message per transfer over the pipes of an FT600/FT601
// bridge, through the USB 3 shim library; replies on FIFO 0, interrupt
// messages on FIFO 1.
#include "UsbFtd3xx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Host2Dpr_Error.h"
#include "UsbChannelSupport.h"

namespace {

constexpr const char* kClass = "CUsbFtd3xx";
constexpr DWORD kMaxMessage = 224;  // what the bridge moves in one transfer
constexpr unsigned kMaxInterruptMessage = 112;
constexpr unsigned kShimReadAttempts = 11;  // of Read_BUF_SIZE_Usb3xx on a silent pipe

// A reply wait makes one pipe read of 50 ms: the shim's eleven would make a
// silent box hold every request for half a minute.
constexpr t_UsbShimCalls kCalls = {kClass, "Init_Usb3xx", "Release_Usb3xx", "Write_BUF_SIZE_Usb3xx",
                                    "Read_BUF_SIZE_Usb3xx", Init_Usb3xx, Release_Usb3xx, GetUsb3xxDevSerNums,
                                    Write_BUF_SIZE_Usb3xx, Read_BUF_SIZE_Usb3xx, ReadOnce_BUF_SIZE_Usb3xx,
                                    PIPETYPE_DATA, PIPETYPE_INTERRUPT, kMaxInterruptMessage};

}  // namespace

CCriticalSectionSynchronization CUsbFtd3xx::mExclusiveInterruptReadUsb3xx;
std::atomic<unsigned> CUsbFtd3xx::visitNum{0};

CUsbFtd3xx::CUsbFtd3xx(WORD vendorID, WORD productID, BYTE* pSerialNum, BYTE* pDeviceTypeString,
                       BYTE dataOrIntFlag)
    : CUsbBridgeChannel(kCalls, kMaxMessage, vendorID, productID, pSerialNum, pDeviceTypeString, dataOrIntFlag,
                        mReadIntMessage, mReadIntMessagePresentFlag) {
    mInitMemberVars();
    mConstructPart2();
}

CUsbFtd3xx::CUsbFtd3xx(WORD vendorID, WORD productID, BYTE* pDeviceTypeString, BYTE dataOrIntFlag)
    : CUsbFtd3xx(vendorID, productID, reinterpret_cast<BYTE*>(const_cast<char*>("*")), pDeviceTypeString,
                 dataOrIntFlag) {}

CUsbFtd3xx::~CUsbFtd3xx() = default;

void CUsbFtd3xx::mInitMemberVars() {
    std::memset(mReadIntMessage, 0, sizeof mReadIntMessage);
    std::fill(std::begin(mReadIntMessagePresentFlag), std::end(mReadIntMessagePresentFlag), false);
    std::fill(std::begin(mReadIntMessageLastCallTimedOutFlag), std::end(mReadIntMessageLastCallTimedOutFlag), false);
}

// The texts first: the count reads the device list.
bool CUsbFtd3xx::mIsAmbiguous() const {
    return vhlusb::IsText(mSerialNum, "*") && vhlusb::IsText(mDeviceTypeString, vhlusb::kModelRimo2) &&
           IsMoreThanOneUsb3xxDevicePresent();
}

// ---------------------------------------------------------------------------
// Requests and replies

void CUsbFtd3xx::mWriteMessageToDpr(unsigned numBytes) {
    mLastError = eSuccessfulCompletion;
    mLastErrorAdditionalDbgInfo[0] = '\0';
    const unsigned n = std::min<unsigned>(numBytes, sizeof mWriteMessage);
    unsigned written = 0;
    int result = Write_BUF_SIZE_Usb3xx(mEUHandle, mWriteMessage, n, &written);
    if (result == eSuccessfulCompletion && written < n) {
        AddToLog("[CUsbFtd3xx::mWriteMessageToDpr] FTDI reports an error calling Write_BUF_SIZE_Usb3xx; %u bytes "
                 "were written instead of %u.",
                 written, n);
        // Each transfer is one message, so a cut one is sent again whole; a
        // cut read request is answered by nothing and the engine resends it.
        if (n > static_cast<unsigned>(mWriteMsgHeader.GetMsgHeaderSize())) {
            result = Write_BUF_SIZE_Usb3xx(mEUHandle, mWriteMessage, n, &written);
            if (result == eSuccessfulCompletion)
                AddToLog("[CUsbFtd3xx::mWriteMessageToDpr] Resent the message; this time %u bytes were written "
                         "instead of %u.",
                         written, n);
        }
    }
    if (result != eSuccessfulCompletion) {
        mLastError = result;
        LogError("[CUsbFtd3xx::mWriteMessageToDpr] Error calling Write_BUF_SIZE_Usb3xx", result);
        AddToLog("Write_BUF_SIZE_Usb3xx input parameters were: mEUHandle = %d, mWriteMessage buffer at 0x%08X, and "
                 "numCharsToWrite = %d",
                 mEUHandle, static_cast<unsigned>(reinterpret_cast<uintptr_t>(mWriteMessage)), static_cast<int>(n));
    }
}

// Replies still held for FIFO 0 belong to earlier requests; FIFO 1 keeps
// the interrupt messages of a wait that may run beside the request.
int CUsbFtd3xx::mDiscardStaleInput() {
    if (!mDeviceIsOpen) return eSuccessfulCompletion;
    return Purge_Usb3xx(mEUHandle, PIPETYPE_DATA);
}

void CUsbFtd3xx::mSetRWTimeouts() {
    mLastError = SetRWTimeouts_Usb3xx(mEUHandle, mRWTimeoutsMillisec, DATAINTFLAG_DATA_AND_INTERRUPT);
    if (mLastError != eSuccessfulCompletion)
        LogError("[CUsbFtd3xx::mSetRWTimeouts] Error calling SetRWTimeouts_Usb3xx(DATAINTFLAG_DATA_AND_INTERRUPT)",
                 mLastError);
}

void CUsbFtd3xx::mtrigger_GPIO() { trigger_GPIO(mEUHandle); }

// ---------------------------------------------------------------------------
// Interrupts

void CUsbFtd3xx::mWait_For_Module_Interrupt(WORD module, unsigned interruptEventReqOffset,
                                            unsigned timeOutInMilliSeconds, int* pErrReturn) {
    const unsigned visit = ++visitNum;
    const unsigned slot = module & DPR_CMD_MODULE_MASK;
    const bool timing = MeasureIntTiming();
    mBeginWait();
    if (timing) TimeStampFPrint("mWait_For_Module_Interrupt::WriteByteToDpr(TurnOnInterrupts)");
    // The arm of a wait that read too little is still pending in the box.
    const int armed = mReadIntMessageLastCallTimedOutFlag[slot]
                          ? eSuccessfulCompletion
                          : mArmInterrupt(module, interruptEventReqOffset, true);  // module | 0x28
    if (timing) TimeStampFPrint("mWait_For_Module_Interrupt::WriteByteToDpr(TurnOnInterrupts) - completed");
    if (armed != eSuccessfulCompletion) {
        *pErrReturn = mEndWait(armed);
        return;
    }

    ChannelLock hold(mExclusiveInterruptReadUsb3xx);
    const unsigned headerSize = mInterruptHeaderSize();
    int readResult = eSuccessfulCompletion;
    if (!mReadIntMessagePresentFlag[slot]) {
        // The shim tries a silent pipe kShimReadAttempts times: each try gets
        // its share of the wait's time-out, so the read, and with it the hold
        // on the lock of all USB 3 waits, ends within that time-out.
        const unsigned perAttempt =
            std::max(1u, timeOutInMilliSeconds / kShimReadAttempts + (timeOutInMilliSeconds % kShimReadAttempts != 0));
        SetRWTimeouts_Usb3xx(mEUHandle, perAttempt, DATAINTFLAG_INTERRUPT);
        readResult = mReadWaitedInterrupt(headerSize + 1, timeOutInMilliSeconds, timing);
        mReadIntMessageLastCallTimedOutFlag[slot] = readResult == eReadTimeout;
    } else {
        // The stored message answers the arm still pending: the next wait arms again.
        mReadIntMessageLastCallTimedOutFlag[slot] = false;
    }
    *pErrReturn = mEndInterruptWait(module, interruptEventReqOffset, visit, headerSize, readResult);
}
