// The message header of the remote-access protocol: the host form
// CDprMsgHeader and the two little-endian wire forms.
#ifndef VHL_DPRMSGHEADER_H
#define VHL_DPRMSGHEADER_H

#include "WinTypes.h"

#define MESSAGE_HEADER_V0_VERSION 0
#define MESSAGE_HEADER_V1_VERSION 1

// Command-word bits.
#define DPR_CMD_MODULE_MASK 0x0007
#define DPR_CMD_WRITE 0x0008
#define DPR_CMD_WORDS 0x0010
#define DPR_CMD_INTERRUPT 0x0020
#define DPR_CMD_EOM_CLEAR 0x0040
#define DPR_CMD_FIFO 0x0080
#define DPR_CMD_DWORDS 0x0100
#define DPR_CMD_VERSION_SHIFT 13
#define DPR_CMD_LOW_BITS_MASK 0x1FFF

#pragma pack(push, 1)
typedef struct {
    WORD cmdWord;
    WORD offsetAddressLo;
    WORD numDataElements;
} t_DprMsgHeader_V0;

typedef struct {
    WORD cmdWord;
    WORD numDataElements;
    DWORD dbg_and_OffsetAddress;  // offset in bits 0-23, debug byte in 24-31
} t_DprMsgHeader_V1;
#pragma pack(pop)

class CDprMsgHeader {
public:
    CDprMsgHeader();

    // Stores the version in bits 13-15 (2 to 7 become 1); -3100 above 7.
    int SetMsgHeaderVer(unsigned version);
    unsigned GetMsgHeaderVer() const;
    // 6, 8, or -3100 for an invalid version.
    int GetMsgHeaderSize() const;

    // Replaces bits 0-12; the version bits stay.
    void SetCmdWord(WORD cmdWord);
    WORD GetCmdWord() const;
    void SetOffsetAddress(unsigned offsetAddress);
    unsigned GetOffsetAddress() const;
    void SetNumDataElements(WORD numDataElements);
    WORD GetNumDataElements() const;
    void SetMsgHeaderDebug(BYTE debugByte);
    BYTE GetMsgHeaderDebug() const;

    // Writes the wire form; a version-1 export picks the debug byte from the
    // options (fixed value or the process-wide counter) and keeps it.
    void ExportToMsgHeader(void* pMsgHeader);
    // Writes the wire form with the stored debug byte; the counter is not touched.
    void ExportToMsgHeaderAsIs(void* pMsgHeader) const;
    // Reads a wire header; -3100 and nothing changed for a version other than 0 or 1.
    int ImportFromMsgHeader(const void* pMsgHeader);
    // "%04X " per wire word; empty when it would not fit in len - 1 characters.
    void GetMsgHeaderString(char* pString, int len) const;

private:
    WORD mCmdWord;
    WORD mNumDataElements;
    BYTE mDebugByte;
    DWORD mOffsetAddress;
};

#endif
