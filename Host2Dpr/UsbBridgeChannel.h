// What the USB 2 and USB 3 channels share: the box they name (vendor and
// product id, serial number, model text, bridge interface), the shim handle
// of the open interface, opening and closing that interface, the plain reads
// and writes, the interrupt-message read and the end of an interrupt wait,
// all through the shim's calls. Each channel supplies its shim's calls, its
// interrupt-message slots and its own test for a "*" that cannot tell which
// attached box is meant.
#ifndef VHL_USBBRIDGECHANNEL_H
#define VHL_USBBRIDGECHANNEL_H

#include "Host2Dpr.h"
#include "WinTypes.h"

// The shim calls of a channel and the names its log texts give them.
struct t_UsbShimCalls {
    const char* className;    // "CUsbFtd2xx"
    const char* initName;     // "Init_Usb2xx"
    const char* releaseName;  // "Release_Usb2xx"
    const char* writeName;    // "Write_BUF_SIZE_Usb2xx"
    const char* readName;     // "Read_BUF_SIZE_UsbQz"
    int (*init)(const char* pDeviceTypeString, const char* pSerialNum, char dataOrIntFlag, int maxDevIdLen,
                char* pDeviceIdString, int* pEUHandle, int maxAltSerNumsStringLen, char* pAltSerNumsString);
    int (*release)(int EUHandle);
    int (*serialNumbers)(int maxAltSerNumsListLen, char* pAltSerNumsList);
    int (*write)(int EUHandle, const unsigned char* pBuffer, unsigned numCharsToWrite, unsigned* pNumCharsWritten);
    // The USB 2 bridge has no pipes: its entries ignore pipeType.
    int (*read)(int EUHandle, unsigned char* pBuffer, unsigned maxCharsToRead, unsigned* pNumCharsRead,
                unsigned pipeType);
    // One reply wait of the engine, bounded by the channel's 50 ms: the
    // engine's own retries make up the rest of a request's patience.
    int (*readReply)(int EUHandle, unsigned char* pBuffer, unsigned maxCharsToRead, unsigned* pNumCharsRead,
                     unsigned pipeType);
    unsigned dataPipe;             // pipeType of replies
    unsigned interruptPipe;        // pipeType of interrupt messages
    unsigned interruptMessageMax;  // the longest interrupt message read
};

class CUsbBridgeChannel : public CHost2Dpr {
public:
    ~CUsbBridgeChannel() override;

    void mOpen() override;
    void mCloseDerived() override;
    void mReadMessageFromDpr(unsigned numBytes) override;
    void mWriteBufferToDevice(BYTE* pBuffer, unsigned numBytes, unsigned* pNumWritten) override;
    bool mReadBufferFromDevice(BYTE* pBuffer, unsigned maxBytes, unsigned* pNumRead) override;

    // Reads one interrupt message of n bytes into the slot of its module;
    // only under the channel's lock of interrupt reads. *pErrReturn is 0 when
    // a message was stored, -3247 when none came whole, or the shim's code.
    virtual void mReadInterruptMessageFromDpr(unsigned numBytes, int* pErrReturn);

protected:
    // Takes the box's identity (texts of up to 255 characters), the largest
    // message of the bridge and the derived channel's interrupt-message
    // slots, indexed by module; the derived constructor opens.
    CUsbBridgeChannel(const t_UsbShimCalls& calls, DWORD maxMessage, WORD vendorID, WORD productID,
                      const BYTE* pSerialNum, const BYTE* pDeviceTypeString, BYTE dataOrIntFlag,
                      unsigned char (*intMessages)[2048], bool* intMessagePresent);
    // Opens the interface; the data interface then negotiates the header
    // version (an interrupt interface takes the data channel's from its
    // creator). A data interface on which not one request of the negotiation
    // got a byte back is closed again, with -3284.
    void mConstructPart2();
    // Serial "*" that cannot tell which attached box is meant.
    virtual bool mIsAmbiguous() const = 0;

    // The interrupt read of a wait, between its timing lines; the read's code.
    int mReadWaitedInterrupt(unsigned numBytes, unsigned timeOutInMilliSeconds, bool timing);
    // Ends wait number `visit` of the module: its result from the module's
    // slot (emptied), or the time-out, logged; `readResult` is the wait's
    // own read (0 when a stored message spared it).
    int mEndInterruptWait(WORD module, unsigned interruptEventReqOffset, unsigned visit, unsigned headerSize,
                          int readResult);

    static constexpr int kNoHandle = -1;

    const t_UsbShimCalls& mCalls;
    WORD mVendorID;
    WORD mProductID;
    unsigned char mSerialNum[256];
    unsigned char mDeviceTypeString[256];
    unsigned char mDataOrIntFlag;
    int mEUHandle;
    // A reply read received at least one byte; the open's test for a box.
    bool mReplyBytesReceived;

    // "[class::method] Error calling call<note>: error text" to the log.
    void mLogCallError(const char* method, const char* call, int errorNum, const char* note = "");

private:
    unsigned char (*const mIntMessages)[2048];
    bool* const mIntMessagePresent;
};

#endif
