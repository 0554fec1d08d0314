// The USB 2 channel: the transport of the channel engine for a box behind the
// FT2232H bridge, through the USB 2 shim library. A box needs two objects:
// the data channel on bridge interface A carries requests and replies, the
// interrupt channel on interface B (put into interrupt state by its creator)
// arms module interrupts and receives the interrupt messages. Each interface
// is a byte stream without message boundaries.
#ifndef VHL_USBFTD2XX_H
#define VHL_USBFTD2XX_H

#include <atomic>

#include "UsbBridgeChannel.h"
#include "WinTypes.h"
#include "rimousb2.h"

class CUsbFtd2xx : public CUsbBridgeChannel {
public:
    // Serial and model are texts of up to 255 characters; serial "*" names
    // the single attached box of the model. Opens at once: test the object
    // with operator! and read GetLastError afterwards.
    CUsbFtd2xx(WORD vendorID, WORD productID, BYTE* pSerialNum, BYTE* pDeviceTypeString, BYTE dataOrIntFlag);
    CUsbFtd2xx(WORD vendorID, WORD productID, BYTE* pDeviceTypeString, BYTE dataOrIntFlag);
    ~CUsbFtd2xx() override;

    void mWriteMessageToDpr(unsigned numBytes) override;
    void mSetRWTimeouts() override;
    void mWait_For_Module_Interrupt(WORD module, unsigned interruptEventReqOffset,
                                    unsigned timeOutInMilliSeconds, int* pErrReturn) override;
    int mDiscardStaleInput() override;
    // The interrupt interface is a byte stream: a message may come in pieces,
    // and bytes that begin no message this channel armed (what is left of a
    // cut or spoilt one) must not pass for the start of one. Bytes of a
    // message not yet whole wait for the next read; a message is stored
    // only whole and only when its header is the one its module's arm asks
    // for; other bytes are logged and dropped until the stream starts with
    // such a header again.
    void mReadInterruptMessageFromDpr(unsigned numBytes, int* pErrReturn) override;

protected:
    void mInitMemberVars();
    // Serial "*" with several boxes attached, while a known model is not
    // attached exactly once: which box is meant cannot be told.
    bool mIsAmbiguous() const override;

    unsigned char mReadIntMessage[257][2048];
    bool mReadIntMessagePresentFlag[257];

private:
    static constexpr unsigned kStreamBytes = 16;  // more than the longest interrupt message
    static constexpr int kNotArmed = -1;

    // The module whose armed header the stream's first bytes begin, or kNotArmed.
    int mArmedModuleAtStreamStart() const;
    // Stores the whole armed messages at the front of the stream and drops
    // (and logs) leading bytes that begin none; true when one was stored.
    bool mTakeStreamMessages(unsigned messageSize);

    // Request offset each module was last armed with, kNotArmed before;
    // written by a wait before its arming write, read by whichever wait reads.
    std::atomic<int> mArmedOffset[8];
    // Received bytes not yet taken as a message; under the interrupt-read lock.
    unsigned char mStreamBytes[kStreamBytes];
    unsigned mStreamLength;

    // All USB 2 interrupt waits of the process run one at a time under it.
    static CCriticalSectionSynchronization mExclusiveInterruptReadUsb2xx;
    static std::atomic<unsigned> visitNum;  // quoted in the wait's log texts
};

#endif
