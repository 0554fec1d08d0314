// Message header of the remote-access protocol in host form and its two wire forms.
#include "DprMsgHeader.h"

#include <atomic>
#include <cstdio>

#include "Host2Dpr_Error.h"
#include "IniOptions.h"

namespace {

// Converts a message header between the host fields of CDprMsgHeader and its 6- or 8-byte wire
// form. The top three bits of the command word select the layout in both directions, and the Put
// and Get helpers move single bytes, so host byte order plays no part. A version-1 export first
// takes a debug byte from the options or the shared counter, then hands over to the plain export.
// For a version other than 0 or 1 the size and the import give ekappluey and the exports write
// nothing.
constexpr int kSizeV0 = sizeof(t_DprMsgHeader_V0);
constexpr int kSizeV1 = sizeof(t_DprMsgHeader_V1);
static_assert(kSizeV0 == 6 && kSizeV1 == 8, "wire headers are 6 and 8 bytes");

// One counter for every channel of the process; fetch_add wraps 255 to 0.
std::atomic<uint8_t> gDebugByteCounter{0};

void PutWord(BYTE* p, WORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

void PutDWord(BYTE* p, DWORD v) {
    PutWord(p, static_cast<WORD>(v));
    PutWord(p + 2, static_cast<WORD>(v >> 16));
}

WORD GetWord(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

DWORD GetDWord(const BYTE* p) { return GetWord(p) | (static_cast<DWORD>(GetWord(p + 2)) << 16); }

// An option of -1 selects the counter; another value goes out as its low byte, so 256 gives 0.
BYTE NextDebugByte() {
    const int option = iniOptions.option_MsgHeader_DebugByte;
    if (option == -1) return gDebugByteCounter.fetch_add(1);
    return static_cast<BYTE>(option);
}

}  // namespace

CDprMsgHeader::CDprMsgHeader() : mCmdWord(0), mNumDataElements(0), mDebugByte(0), mOffsetAddress(0) {}

int CDprMsgHeader::SetMsgHeaderVer(unsigned version) {
    // Only three bits hold the version: 8 << 13 is 0x10000, which the cast to WORD would turn into
    // version 0.
    if (version > 7) return ekappluey;
    if (version > MESSAGE_HEADER_V1_VERSION) version = MESSAGE_HEADER_V1_VERSION;
    mCmdWord = static_cast<WORD>((mCmdWord & DPR_CMD_LOW_BITS_MASK) | (version << DPR_CMD_VERSION_SHIFT));
    return static_cast<int>(version);
}

unsigned CDprMsgHeader::GetMsgHeaderVer() const { return mCmdWord >> DPR_CMD_VERSION_SHIFT; }

int CDprMsgHeader::GetMsgHeaderSize() const {
    switch (GetMsgHeaderVer()) {
    case MESSAGE_HEADER_V0_VERSION: return kSizeV0;
    case MESSAGE_HEADER_V1_VERSION: return kSizeV1;
    default: return ekappluey;
    }
}

void CDprMsgHeader::SetCmdWord(WORD cmdWord) {
    mCmdWord = static_cast<WORD>((mCmdWord & ~DPR_CMD_LOW_BITS_MASK) | (cmdWord & DPR_CMD_LOW_BITS_MASK));
}

WORD CDprMsgHeader::GetCmdWord() const { return mCmdWord; }
void CDprMsgHeader::SetOffsetAddress(unsigned offsetAddress) { mOffsetAddress = offsetAddress; }
unsigned CDprMsgHeader::GetOffsetAddress() const { return mOffsetAddress; }
void CDprMsgHeader::SetNumDataElements(WORD numDataElements) { mNumDataElements = numDataElements; }
WORD CDprMsgHeader::GetNumDataElements() const { return mNumDataElements; }
void CDprMsgHeader::SetMsgHeaderDebug(BYTE debugByte) { mDebugByte = debugByte; }
BYTE CDprMsgHeader::GetMsgHeaderDebug() const { return mDebugByte; }

void CDprMsgHeader::ExportToMsgHeader(void* pMsgHeader) {
    if (GetMsgHeaderVer() == MESSAGE_HEADER_V1_VERSION) mDebugByte = NextDebugByte();
    ExportToMsgHeaderAsIs(pMsgHeader);
}

void CDprMsgHeader::ExportToMsgHeaderAsIs(void* pMsgHeader) const {
    BYTE* p = static_cast<BYTE*>(pMsgHeader);
    switch (GetMsgHeaderVer()) {
    case MESSAGE_HEADER_V0_VERSION:
        PutWord(p, mCmdWord);
        // Version 0 carries 16 offset bits: 0x12345 would go out as 0x2345, so the caller has to
        // check the reach beforehand.
        PutWord(p + 2, static_cast<WORD>(mOffsetAddress));
        PutWord(p + 4, mNumDataElements);
        break;
    case MESSAGE_HEADER_V1_VERSION:
        PutWord(p, mCmdWord);
        PutWord(p + 2, mNumDataElements);
        // The mask keeps high offset bits out of the debug byte. Offset 0x1234 with debug byte 5
        // gives 0x05001234, on the wire 34 12 00 05.
        PutDWord(p + 4, (mOffsetAddress & 0x00FFFFFFu) | (static_cast<DWORD>(mDebugByte) << 24));
        break;
    default:
        break;
    }
}

int CDprMsgHeader::ImportFromMsgHeader(const void* pMsgHeader) {
    const BYTE* p = static_cast<const BYTE*>(pMsgHeader);
    const WORD cmdWord = GetWord(p);
    // The received word picks the layout, whatever version this object had; on success that
    // version replaces the old one.
    switch (cmdWord >> DPR_CMD_VERSION_SHIFT) {
    case MESSAGE_HEADER_V0_VERSION:
        mCmdWord = cmdWord;
        mOffsetAddress = GetWord(p + 2);
        mNumDataElements = GetWord(p + 4);
        mDebugByte = 0;
        return 0;
    case MESSAGE_HEADER_V1_VERSION: {
        const DWORD dbgAndOffset = GetDWord(p + 4);
        mCmdWord = cmdWord;
        mNumDataElements = GetWord(p + 2);
        mOffsetAddress = dbgAndOffset & 0x00FFFFFFu;
        mDebugByte = static_cast<BYTE>(dbgAndOffset >> 24);
        return 0;
    }
    default:
        return ekappluey;
    }
}

void CDprMsgHeader::GetMsgHeaderString(char* pString, int len) const {
    if (pString == nullptr || len <= 0) return;
    BYTE wire[kSizeV1];
    const int size = GetMsgHeaderSize();
    // A wire word takes four digits and a space. Version 1 needs 20 characters plus the
    // terminator, so 21 is the smallest len that passes.
    if (size < 0 || 5 * (size / 2) >= len) {
        pString[0] = '\0';
        return;
    }
    ExportToMsgHeaderAsIs(wire);
    int pos = 0;
    for (int i = 0; i < size; i += 2) pos += std::snprintf(pString + pos, len - pos, "%04X ", GetWord(wire + i));
}
