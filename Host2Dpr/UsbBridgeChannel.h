// What the USB 2 and USB 3 channels share: the box they name (vendor and
// product id, serial number, model text, bridge interface), the shim handle
// of the open interface, and opening and closing that interface through the
// shim's calls. Each channel supplies its shim's calls and its own test for
// a "*" that cannot tell which attached box is meant.
#ifndef VHL_USBBRIDGECHANNEL_H
#define VHL_USBBRIDGECHANNEL_H

#include "Host2Dpr.h"
#include "WinTypes.h"

// The shim calls a channel opens and closes its interface with, and the
// names its log texts give them.
struct t_UsbShimCalls {
    const char* className;    // "CUsbFtd2xx"
    const char* initName;     // "Init_Usb2xx"
    const char* releaseName;  // "Release_Usb2xx"
    int (*init)(const char* pDeviceTypeString, const char* pSerialNum, char dataOrIntFlag, int maxDevIdLen,
                char* pDeviceIdString, int* pEUHandle, int maxAltSerNumsStringLen, char* pAltSerNumsString);
    int (*release)(int EUHandle);
    int (*serialNumbers)(int maxAltSerNumsListLen, char* pAltSerNumsList);
};

class CUsbBridgeChannel : public CHost2Dpr {
public:
    ~CUsbBridgeChannel() override;

    void mOpen() override;
    void mCloseDerived() override;

protected:
    // Takes the box's identity (texts of up to 255 characters) and the
    // largest message of the bridge; the derived constructor opens.
    CUsbBridgeChannel(const t_UsbShimCalls& calls, DWORD maxMessage, WORD vendorID, WORD productID,
                      const BYTE* pSerialNum, const BYTE* pDeviceTypeString, BYTE dataOrIntFlag);
    // Opens the interface; the data interface then negotiates the header
    // version (an interrupt interface takes the data channel's from its creator).
    void mConstructPart2();
    // Serial "*" that cannot tell which attached box is meant.
    virtual bool mIsAmbiguous() const = 0;

    static constexpr int kNoHandle = -1;

    const t_UsbShimCalls& mCalls;
    WORD mVendorID;
    WORD mProductID;
    unsigned char mSerialNum[256];
    unsigned char mDeviceTypeString[256];
    unsigned char mDataOrIntFlag;
    int mEUHandle;
};

#endif
