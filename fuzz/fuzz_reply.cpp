// Fuzz target of the channel engine's reply check and of the header import:
// the input chooses a header version and a read operation, then supplies
// the replies the "box" sends, each as a length byte pair and its bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DprMsgHeader.h"
#include "Host2Dpr.h"
#include "IniOptions.h"

// The access log stays closed here.
extern "C" int b2drmLog_AddLogEntry(char*) { return -3100; }

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// Takes the place of the transport below the inherited engine: requests are checked and recorded,
// and replies are cut one after another from the fuzz input. The input is not copied, so it must
// outlive the channel.
class FuzzChannel : public CHost2Dpr {
public:
    FuzzChannel(const uint8_t* data, size_t size, unsigned maxMessage) : mData(data), mSize(size) {
        mHardwareBufferSize = mMaxMessageSizeSupported = maxMessage;
        // Marked open and connected by hand, since mOpen does nothing here.
        mDeviceIsOpen = true;
        mMLoopThreadParams.deviceIsConnected = true;
    }
    ~FuzzChannel() override { mCloseDerived(); }

    void mOpen() override {}
    void mCloseDerived() override {}
    void mWriteMessageToDpr(unsigned n) override {
        mLastError = 0;
        // Six bytes is the shorter of the two header sizes; the upper limit also keeps the copy
        // below inside mWriteMessage.
        Check(n >= 6 && n <= sizeof mWriteMessage, "request size");
        lastRequest.assign(mWriteMessage, mWriteMessage + n);
        ++sends;
    }
    void mReadMessageFromDpr(unsigned n) override {
        mLastError = 0;
        // Counted before the input is tested for exhaustion, so failed reads also count towards
        // the retry limit.
        ++reads;
        // Once the input runs out, each further read fails the same way, and the engine has to
        // give up by itself.
        if (mSize < 2) {
            mLastError = -3285;
            return;
        }
        // Low byte first: 05 01 announces 261 bytes. The length is then cut to what is left of the
        // input and to the size of mReadMessage.
        size_t len = mData[0] | (mData[1] << 8);
        mData += 2;
        mSize -= 2;
        if (len > mSize) len = mSize;
        if (len > sizeof mReadMessage) len = sizeof mReadMessage;
        std::memcpy(mReadMessage, mData, len);
        lastReply.assign(mData, mData + len);
        mData += len;
        mSize -= len;
        // The bytes are delivered even when the length is wrong: with 10 expected, 8 give -3280
        // and 12 give -3281.
        if (len != n) mLastError = len < n ? -3280 : -3281;
    }
    void mWriteBufferToDevice(BYTE*, unsigned, unsigned* pNumWritten) override { *pNumWritten = 0; }
    bool mReadBufferFromDevice(BYTE*, unsigned, unsigned* pNumRead) override {
        *pNumRead = 0;
        return false;
    }
    void mSetRWTimeouts() override {}
    void mWait_For_Module_Interrupt(WORD, unsigned, unsigned, int* pErrReturn) override { *pErrReturn = -1038; }
    // Discards nothing, so replies left in the input stay queued for the next read.
    int mDiscardStaleInput() override { return 0; }

    int HeaderSize() const { return mWriteMsgHeader.GetMsgHeaderSize(); }
    bool Interrupt(const uint8_t* msg, WORD module, unsigned offset) const {
        return mIsExpectedInterruptHeader(msg, module, offset);
    }

    // Both hold only the latest message; a resend or a further part of a split read overwrites
    // them.
    std::vector<BYTE> lastRequest;
    std::vector<BYTE> lastReply;
    int sends = 0;
    int reads = 0;

private:
    const uint8_t* mData;
    size_t mSize;
};

void FuzzHeaderImport(const uint8_t* data, size_t size) {
    uint8_t wire[8] = {};
    // Short input is padded with zeros, so the import has eight readable bytes in either version.
    std::memcpy(wire, data, size < 8 ? size : 8);
    CDprMsgHeader h;
    // A known value, to show whether a failed import altered the header.
    h.SetCmdWord(0x0155);
    if (h.ImportFromMsgHeader(wire) != 0) {
        Check(h.GetCmdWord() == 0x0155, "failed import changes nothing");
        return;
    }
    const int headerSize = h.GetMsgHeaderSize();
    Check(headerSize == 6 || headerSize == 8, "imported version");
    uint8_t again[8] = {};
    h.ExportToMsgHeaderAsIs(again);
    // Only the header's own bytes are compared; with a 6-byte header the last two of wire are not
    // part of it.
    Check(std::memcmp(again, wire, static_cast<size_t>(headerSize)) == 0, "import/export round trip");
    char text[24];
    h.GetMsgHeaderString(text, sizeof text);
    // Five characters for each 16-bit word: 15 for a 6-byte header and 20 for an 8-byte one, both
    // within text.
    Check(std::strlen(text) == static_cast<size_t>(5 * headerSize / 2), "header text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzHeaderImport(data, size);
    if (size < 4) return 0;

    // These options are global, so they are set anew for each input and carry nothing over from
    // the last one.
    iniOptions.option_MsgHeader_DebugByte = (data[0] & 0x80) ? -1 : data[1];
    iniOptions.option_Debug_MsgHeaders = (data[0] & 0x40) ? 1 : 0;
    const unsigned version = data[0] & 1;
    // Bits 1 to 3 of the first byte, next to the version in bit 0: 0x07 means version 1 and
    // operation 3.
    const unsigned op = (data[0] >> 1) & 7;
    // Ranges from 1 to 40, which matches the room in out; 85 gives 6.
    const unsigned n = 1 + data[2] % 40;
    // With the limit of 64, a read of 40 DWORDs (160 bytes) cannot fit in one message and has to
    // be split.
    const unsigned maxMessage = (data[3] & 1) ? 1471 : 64;

    FuzzChannel ch(data + 4, size - 4, maxMessage);
    ch.SetMsgHeaderVersion(version);
    if (iniOptions.option_Debug_MsgHeaders) ch.EnableErrorLog("/dev/null");

    uint8_t out[40 * 4];
    std::memset(out, 0xEE, sizeof out);
    unsigned width = 1;
    switch (op) {
    case 0: ch.ReadByteFromDpr(1, 0x10); break;
    case 1: ch.ReadByteBufferFromDpr(1, 0x10, out, n); break;
    case 2: width = 2; ch.ReadWordFromDpr(1, 0x10); break;
    case 3: width = 2; ch.ReadWordBufferFromDpr(1, 0x10, reinterpret_cast<WORD*>(out), n, 0x40); break;
    case 4: width = 4; ch.ReadDWordFromDpr(1, 0x10); break;
    case 5: width = 4; ch.ReadDWordBufferFromDpr(1, 0x10, reinterpret_cast<DWORD*>(out), n, 0); break;
    case 6: {
        unsigned count = 0;
        ch.Get_Module_Interrupt_Count(1, 0x10, &count);
        break;
    }
    // Sends no request and only runs the interrupt header check on a zero-padded copy, so it
    // returns before the reply checks.
    default: {
        const uint8_t* msg = data + 4;
        uint8_t padded[8] = {};
        std::memcpy(padded, msg, size - 4 < 8 ? size - 4 : 8);
        ch.Interrupt(padded, static_cast<WORD>(data[1] & 0x0F), data[2]);
        return 0;
    }
    }

    const int err = ch.GetLastError();
    Check(err <= 0, "last error is 0 or negative");
    // Evaluated only after the operation returns, so it catches too many retries; an endless loop
    // would show as a hang instead.
    Check(ch.sends <= 5 * 4 && ch.reads <= 50 * 4, "bounded retries");
    // Without a request there is no recorded header to compare the reply with.
    if (err == 0 && ch.sends > 0) {
        const size_t headerSize = static_cast<size_t>(ch.HeaderSize());
        Check(ch.lastReply.size() >= headerSize, "accepted reply holds a header");
        Check(std::memcmp(ch.lastReply.data(), ch.lastRequest.data(), headerSize) == 0, "accepted reply echoes");
        // The last reply may carry just one part of a split read, so its body is held to an upper
        // limit, not an exact size: 24 bytes for 6 DWORDs.
        if (op == 1 || op == 3 || op == 5) {
            const size_t bodyBytes = ch.lastReply.size() - headerSize;
            Check(bodyBytes <= n * width, "reply body fits the request");
        }
    }
    return 0;
}
