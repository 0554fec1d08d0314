#include "UsbBridgeChannel.h"

#include <cstdio>

#include "Host2Dpr_Error.h"
#include "UsbChannelSupport.h"

CUsbBridgeChannel::CUsbBridgeChannel(const t_UsbShimCalls& calls, DWORD maxMessage, WORD vendorID, WORD productID,
                                     const BYTE* pSerialNum, const BYTE* pDeviceTypeString, BYTE dataOrIntFlag)
    : mCalls(calls), mVendorID(vendorID), mProductID(productID), mSerialNum{}, mDeviceTypeString{},
      mDataOrIntFlag(vhlusb::InterfaceFlag(dataOrIntFlag)), mEUHandle(kNoHandle) {
    vhlusb::CopyText(mSerialNum, pSerialNum);
    vhlusb::CopyText(mDeviceTypeString, pDeviceTypeString);
    mHardwareBufferSize = maxMessage;
    mMaxMessageSizeSupported = maxMessage;
}

CUsbBridgeChannel::~CUsbBridgeChannel() { CUsbBridgeChannel::mCloseDerived(); }

void CUsbBridgeChannel::mConstructPart2() {
    mOpen();
    if (mLastError != eSuccessfulCompletion) return;
    mMLoopThreadParams.deviceIsConnected = true;
    if (mDataOrIntFlag == 'A')
        vhlusb::LogNegotiatedVersion(*this, mCalls.className, mSetMessageHeaderVersionFromDataDevice());
}

void CUsbBridgeChannel::mOpen() {
    mLastError = eSuccessfulCompletion;
    mLastErrorAdditionalDbgInfo[0] = '\0';
    if (mIsAmbiguous()) {
        mLastError = eUsbRimoMultipleDevsAsStar;
        mCalls.serialNumbers(vhlusb::kSerialListLength, mLastErrorAdditionalDbgInfo);
        return;
    }
    char serials[vhlusb::kSerialListLength + 1] = {};
    mLastError = mCalls.init(reinterpret_cast<const char*>(mDeviceTypeString),
                             reinterpret_cast<const char*>(mSerialNum), static_cast<char>(mDataOrIntFlag),
                             sizeof mMLoopThreadParams.deviceIdString, mMLoopThreadParams.deviceIdString, &mEUHandle,
                             vhlusb::kSerialListLength, serials);
    if (mLastError == eSuccessfulCompletion) {
        mDeviceIsOpen = true;
        return;
    }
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
