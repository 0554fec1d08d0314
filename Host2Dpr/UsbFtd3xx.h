// The USB 3 channel: the transport of the channel engine for the "VHL-RIMO2"
// box behind the FT600/FT601 bridge, through the USB 3 shim library. One
// object serves the box completely: requests go out on the request pipe and
// replies come back on read FIFO 0, while the same object arms module
// interrupts and receives the interrupt messages on read FIFO 1. Every
// transfer carries one whole message.
#ifndef VHL_USBFTD3XX_H
#define VHL_USBFTD3XX_H

#include <atomic>

#include "UsbBridgeChannel.h"
#include "WinTypes.h"
#include "rimousb3.h"

class CUsbFtd3xx : public CUsbBridgeChannel {
public:
    // Serial and model are texts of up to 255 characters; serial "*" names
    // the single attached box. Opens at once: test the object with operator!
    // and read GetLastError afterwards.
    CUsbFtd3xx(WORD vendorID, WORD productID, BYTE* pSerialNum, BYTE* pDeviceTypeString, BYTE dataOrIntFlag);
    CUsbFtd3xx(WORD vendorID, WORD productID, BYTE* pDeviceTypeString, BYTE dataOrIntFlag);
    ~CUsbFtd3xx() override;

    void mWriteMessageToDpr(unsigned numBytes) override;
    void mSetRWTimeouts() override;
    void mWait_For_Module_Interrupt(WORD module, unsigned interruptEventReqOffset,
                                    unsigned timeOutInMilliSeconds, int* pErrReturn) override;
    int mDiscardStaleInput() override;
    // Pulses GPIO 0 of the bridge.
    virtual void mtrigger_GPIO();

protected:
    void mInitMemberVars();
    // Serial "*" with several "VHL-RIMO2" boxes attached.
    bool mIsAmbiguous() const override;

    unsigned char mReadIntMessage[16][2048];
    bool mReadIntMessagePresentFlag[16];
    // The module's last wait read too little: its next wait does not arm again.
    bool mReadIntMessageLastCallTimedOutFlag[16];

    // All USB 3 interrupt waits of the process run one at a time under it.
    static CCriticalSectionSynchronization mExclusiveInterruptReadUsb3xx;
    static std::atomic<unsigned> visitNum;  // quoted in the wait's log texts
};

#endif
