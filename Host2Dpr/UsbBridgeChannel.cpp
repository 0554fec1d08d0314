/*
 * Opens, uses and closes one USB interface of a box through the shim calls in `mCalls`, with
 * `mEUHandle` and `mDeviceIsOpen` recording what this object holds. A derived constructor runs
 * `mConstructPart2`, which opens the interface and, on the data interface, keeps it only if the
 * header negotiation brought back at least one byte. Replies, writes and plain reads report
 * through `mLastError`. Interrupt messages take a separate path: a read files each whole message
 * in the slot of its module, and the end of a wait checks and empties that slot.
 */
#include "UsbBridgeChannel.h"

#include <algorithm>
#include <cstdio>

#include "Host2Dpr_Error.h"
#include "UsbChannelSupport.h"

namespace {

constexpr unsigned kLargestInterruptMessage = 256;  // a USB 2 transfer

}  // namespace

// Only stores the identity; nothing is opened here, because `mOpen` calls the pure virtual
// `mIsAmbiguous`, which needs the derived constructor to be running. `mCalls` is a reference and
// the slot arrays are borrowed pointers, so both must outlive their use by this object.
CUsbBridgeChannel::CUsbBridgeChannel(const t_UsbShimCalls& calls, DWORD maxMessage, WORD vendorID, WORD productID,
                                     const BYTE* pSerialNum, const BYTE* pDeviceTypeString, BYTE dataOrIntFlag,
                                     unsigned char (*intMessages)[2048], bool* intMessagePresent)
    : mCalls(calls), mVendorID(vendorID), mProductID(productID), mSerialNum{}, mDeviceTypeString{},
      mDataOrIntFlag(vhlusb::InterfaceFlag(dataOrIntFlag)), mEUHandle(kNoHandle), mReplyBytesReceived(false),
      mIntMessages(intMessages),
      mIntMessagePresent(intMessagePresent) {
    vhlusb::CopyText(mSerialNum, pSerialNum);
    vhlusb::CopyText(mDeviceTypeString, pDeviceTypeString);
    mHardwareBufferSize = maxMessage;
    mMaxMessageSizeSupported = maxMessage;
}

// The qualified call names the version that runs, since the derived part is already gone at this
// point. After a failed open or an earlier successful close it releases nothing.
CUsbBridgeChannel::~CUsbBridgeChannel() { CUsbBridgeChannel::mCloseDerived(); }

// The outcome is left in `mLastError`; the constructor that calls this has no other result to look
// at.
void CUsbBridgeChannel::mConstructPart2() {
    mOpen();
    if (mLastError != eSuccessfulCompletion) return;
    mMLoopThreadParams.deviceIsConnected = true;
    if (mDataOrIntFlag != 'A') return;  // the interrupt interface gets no replies to tell a box by
    // Cleared right before the negotiation, so that only bytes received during it count as a sign
    // of a box.
    mReplyBytesReceived = false;
    const int version = mSetMessageHeaderVersionFromDataDevice();
    if (!mReplyBytesReceived) {
        // Not one request got a byte back: no box speaks behind this bridge,
        // and a channel left open would read every register as 0.
        mCloseDerived();
        // Set after the close, which resets `mLastError` to success and would otherwise hide the
        // failure.
        mLastError = eReadReplyTimeout;
        char text[128];
        std::snprintf(text, sizeof text,
                      "[%s::mConstructPart2] No reply from the Rimo Board; hence the connection attempt failed",
                      mCalls.className);
        LogError(text, eReadReplyTimeout);
        return;
    }
    LogNegotiatedVersion(mCalls.className, version);
}

void CUsbBridgeChannel::mOpen() {
    mLastError = eSuccessfulCompletion;
    mLastErrorAdditionalDbgInfo[0] = '\0';
    // Tested before the shim is asked, so an ambiguous "*" never opens an arbitrary box; the
    // serials go into the additional text for the caller to choose from.
    if (mIsAmbiguous()) {
        mLastError = eUsbRimoMultipleDevsAsStar;
        mCalls.serialNumbers(vhlusb::kSerialListLength, mLastErrorAdditionalDbgInfo);
        return;
    }
    // One byte longer than the length given to the shim, so a list of the full 512 characters
    // still ends in a zero.
    char serials[vhlusb::kSerialListLength + 1] = {};
    mLastError = mCalls.init(reinterpret_cast<const char*>(mDeviceTypeString),
                             reinterpret_cast<const char*>(mSerialNum), static_cast<char>(mDataOrIntFlag),
                             sizeof mMLoopThreadParams.deviceIdString, mMLoopThreadParams.deviceIdString, &mEUHandle,
                             vhlusb::kSerialListLength, serials);
    if (mLastError == eSuccessfulCompletion) {
        mDeviceIsOpen = true;
        return;
    }
    // The shim was given the address of the handle, so whatever a failed call left there is
    // discarded.
    mEUHandle = kNoHandle;
    if (mLastError == vhlusb::kDeviceNotFound) {
        vhlusb::ReportNotFound(*this, mCalls.className, mCalls.initName, serials, mLastErrorAdditionalDbgInfo,
                               sizeof mLastErrorAdditionalDbgInfo);
    } else {
        char text[96];
        std::snprintf(text, sizeof text, "[%s::mOpen] Error calling %s", mCalls.className, mCalls.initName);
        LogError(text, mLastError);
    }
}

// Can be called repeatedly. When the release fails, the handle and `mDeviceIsOpen` stay as they
// are, so a later close tries again, yet the channel already counts as disconnected.
void CUsbBridgeChannel::mCloseDerived() {
    mLastError = eSuccessfulCompletion;
    mLastErrorAdditionalDbgInfo[0] = '\0';
    // A handle this object never opened may belong to another channel.
    if (mDeviceIsOpen) {
        const int result = mCalls.release(mEUHandle);
        if (result != eSuccessfulCompletion) {
            mLastError = result;
            char text[96];
            std::snprintf(text, sizeof text, "[%s::mClose] Error calling %s", mCalls.className, mCalls.releaseName);
            LogError(text, result);
        } else {
            mDeviceIsOpen = false;
            mEUHandle = kNoHandle;
        }
    }
    mMLoopThreadParams.deviceIsConnected = false;
}

// Only logs and leaves `mLastError` alone, so the interrupt path can use it too.
void CUsbBridgeChannel::mLogCallError(const char* method, const char* call, int errorNum, const char* note) {
    char text[160];
    std::snprintf(text, sizeof text, "[%s::%s] Error calling %s%s", mCalls.className, method, call, note);
    LogError(text, errorNum);
}

// ---------------------------------------------------------------------------
// Requests and replies

void CUsbBridgeChannel::mReadMessageFromDpr(unsigned numBytes) {
    mLastError = eSuccessfulCompletion;
    // Cut to the reply buffer; the short-read test below compares with this cut size, not with
    // `numBytes`.
    const unsigned n = std::min<unsigned>(numBytes, sizeof mReadMessage);
    unsigned got = 0;
    const int result = mCalls.readReply(mEUHandle, mReadMessage, n, &got, mCalls.dataPipe);
    // Noted before the result is judged: even a partial or failed read proves that something
    // answered.
    if (got > 0) mReplyBytesReceived = true;
    if (result != eSuccessfulCompletion) mLastError = result;  // USB 3 -3119: the pipe stayed silent
    else if (got < n) mLastError = eReadTimeout;               // the read time-out ran out first
    if (mLastError != eSuccessfulCompletion) mLogCallError("mReadMessageFromDpr", mCalls.readName, mLastError);
}

void CUsbBridgeChannel::mWriteBufferToDevice(BYTE* pBuffer, unsigned numBytes, unsigned* pNumWritten) {
    mLastError = eSuccessfulCompletion;
    unsigned written = 0;
    const int result = mCalls.write(mEUHandle, pBuffer, numBytes, &written);
    // The count is handed over on failure as well, so a caller can see how far a broken write got.
    if (pNumWritten != nullptr) *pNumWritten = written;
    if (result != eSuccessfulCompletion) mLastError = result;
    else if (written < numBytes) mLastError = eWriteTimeout;
    if (mLastError != eSuccessfulCompletion) mLogCallError("mWriteBufferToDevice", mCalls.writeName, mLastError);
}

// A short read is no error here, unlike in `mReadMessageFromDpr`. False with `mLastError` at
// success means that nothing arrived; false with a code means that the read failed.
bool CUsbBridgeChannel::mReadBufferFromDevice(BYTE* pBuffer, unsigned maxBytes, unsigned* pNumRead) {
    mLastError = eSuccessfulCompletion;
    unsigned got = 0;
    const int result = mCalls.read(mEUHandle, pBuffer, maxBytes, &got, mCalls.dataPipe);
    if (pNumRead != nullptr) *pNumRead = got;
    if (result != eSuccessfulCompletion) {
        mLastError = result;
        mLogCallError("mReadBufferFromDevice", mCalls.readName, result);
        return false;
    }
    return got > 0;
}

// ---------------------------------------------------------------------------
// Interrupts

void CUsbBridgeChannel::mReadInterruptMessageFromDpr(unsigned numBytes, int* pErrReturn) {
    *pErrReturn = eSuccessfulCompletion;
    BYTE message[kLargestInterruptMessage] = {};
    // The smallest of request, bridge limit and local buffer: with `numBytes` 300 and a bridge
    // limit of 512, n is 256. The outcome goes to `*pErrReturn` alone, leaving `mLastError` to the
    // other calls.
    const unsigned n = std::min({numBytes, mCalls.interruptMessageMax, kLargestInterruptMessage});
    unsigned got = 0;
    const int result = mCalls.read(mEUHandle, message, n, &got, mCalls.interruptPipe);
    if (result != eSuccessfulCompletion) {
        *pErrReturn = result;
        mLogCallError("mReadInterruptMessageFromDpr", mCalls.readName, result);
        return;
    }
    if (got < n) {
        *pErrReturn = eReadTimeout;
        // A read that brings nothing is the ordinary quiet case and stays out of the log; a
        // partial message is logged and dropped.
        if (got > 0)
            mLogCallError("mReadInterruptMessageFromDpr", mCalls.readName, eReadTimeout,
                          " (result was a partial read)");
        return;
    }
    // The low bits of the first byte pick the slot, so the message may belong to another module
    // than the one waited for. A message still lying in that slot is overwritten.
    vhlusb::StoreInterruptMessage(mIntMessages, mIntMessagePresent, message, n);
}

// The time-out value appears only in the timing lines; it is not passed to the read.
int CUsbBridgeChannel::mReadWaitedInterrupt(unsigned numBytes, unsigned timeOutInMilliSeconds, bool timing) {
    if (timing)
        TimeStampFPrint("mWait_For_Module_Interrupt::mReadInterruptMessageFromDpr(timeOutInMilliSeconds = %u "
                        "(0x%08X))",
                        timeOutInMilliSeconds, timeOutInMilliSeconds);
    int readResult = eSuccessfulCompletion;
    mReadInterruptMessageFromDpr(numBytes, &readResult);
    if (timing)
        TimeStampFPrint("mWait_For_Module_Interrupt::mReadInterruptMessageFromDpr(timeOutInMilliSeconds = %u "
                        "(0x%08X)) - completed",
                        timeOutInMilliSeconds, timeOutInMilliSeconds);
    return readResult;
}

int CUsbBridgeChannel::mEndInterruptWait(WORD module, unsigned interruptEventReqOffset, unsigned visit,
                                         unsigned headerSize, int readResult) {
    // The same mask that filed the message, so both sides agree on the slot.
    const unsigned slot = module & DPR_CMD_MODULE_MASK;
    // The result is this call's own: a stop on another thread may change mLastError.
    int result = ekerneltimeout;
    // A timed-out read ends the wait without looking at the slot, and a message stored there
    // stays.
    if (readResult == eReadTimeout) {
        vhlusb::LogWaitWithoutInterrupt(*this, mCalls.className, visit, "Timeout expired before interrupt occurred");
    } else if (mIntMessagePresent[slot]) {
        unsigned char* stored = mIntMessages[slot];
        if (mIsExpectedInterruptHeader(stored, module, interruptEventReqOffset)) {
            // With a `headerSize` of 8 this is `stored[8]`, a value from 0 to 255.
            result = stored[headerSize];  // the data byte follows the header of either version
        } else {
            BYTE expected[sizeof(t_DprMsgHeader_V1)] = {};
            mExportExpectedInterruptHeader(module, interruptEventReqOffset, expected);
            vhlusb::LogWaitMismatch(*this, mCalls.className, visit, expected, stored, static_cast<int>(headerSize));
            result = eIntReplyMismatch;
        }
        // Emptied after a match and a mismatch alike, so the next wait on this module cannot take
        // the same message again.
        vhlusb::ClearSlot(stored, &mIntMessagePresent[slot]);
    } else {
        vhlusb::LogWaitWithoutInterrupt(*this, mCalls.className, visit,
                                        "mReadInterruptMessageFromDpr retrieved an interrupt reply for a different "
                                        "module, so return a Timeout error");
    }
    return mEndWait(result);
}
