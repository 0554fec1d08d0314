// A channel whose transport is a box in memory: requests (version-0 headers)
// are recorded and answered from eight module images, so the b2drm functions
// can be driven through the real channel engine without a network.
#ifndef VHL_TEST_FAKEBOXCHANNEL_H
#define VHL_TEST_FAKEBOXCHANNEL_H

#include <cstring>
#include <vector>

#include "Bridge2DeviceRawMemory.h"
#include "Host2Dpr.h"

// Stands in for the transport below the channel engine. The engine builds a request in
// mWriteMessage; the write override records and carries it out at once and, for a read, prepares
// the reply that the read override then hands over.
class FakeBoxChannel : public CHost2Dpr {
public:
    struct Request {
        WORD cmd;
        unsigned offset;
        unsigned count;
        std::vector<BYTE> body;
    };

    // Sets the state a successful open would leave, so the engine accepts requests without mOpen.
    // The flag behind pDeleted is set by the destructor and must outlive the channel.
    explicit FakeBoxChannel(bool* pDeleted = nullptr) : mpDeleted(pDeleted), mMemory(8 * 0x10000) {
        mDeviceIsOpen = true;
        mMLoopThreadParams.deviceIsConnected = true;
        mHardwareBufferSize = 256;
        mMaxMessageSizeSupported = 256;
    }
    ~FakeBoxChannel() override {
        if (mpDeleted != nullptr) *mpDeleted = true;
    }

    std::vector<Request> requests;
    bool failReads = false;  // every reply read times out

    void SetWord(unsigned module, unsigned offset, WORD value) {
        std::memcpy(At(module, offset), &value, sizeof value);
    }
    WORD Word(unsigned module, unsigned offset) {
        WORD value;
        std::memcpy(&value, At(module, offset), sizeof value);
        return value;
    }
    // Requests other than the engine's throttle reads of word 0.
    std::vector<Request> Requests() const {
        std::vector<Request> out;
        // Drops one-word 16-bit reads of offset 0, such as cmd 0x13 for module 3. A test's own
        // read of that form is hidden too; the requests member has everything.
        for (const Request& r : requests)
            if (!(r.cmd == ((r.cmd & 7) | 0x10) && r.offset == 0 && r.count == 1)) out.push_back(r);
        return out;
    }

    void mOpen() override {}
    void mCloseDerived() override {}
    // The header is three little-endian words: command, offset, count. In the command, bits 0-2
    // are the module, 0x08 marks a write, 0x10 and 0x100 select 16 and 32 bits, and 0x80 keeps the
    // address fixed. So 0x1A with offset 0x20 and count 2 writes words to 0x20 and 0x22 of module
    // 2.
    void mWriteMessageToDpr(unsigned numBytes) override {
        mLastError = 0;
        Request r;
        r.cmd = Le16(mWriteMessage);
        r.offset = Le16(mWriteMessage + 2);
        r.count = Le16(mWriteMessage + 4);
        r.body.assign(mWriteMessage + 6, mWriteMessage + numBytes);
        requests.push_back(r);
        const unsigned width = (r.cmd & 0x100) ? 4 : (r.cmd & 0x10) ? 2 : 1;
        // Step 0 sends every element to the same address, as a FIFO needs.
        const unsigned step = (r.cmd & 0x80) ? 0 : width;
        if (r.cmd & 0x08) {
            for (unsigned i = 0; i < r.count; ++i)
                std::memcpy(At(r.cmd & 7, r.offset + i * step), &r.body[i * width], width);
            return;
        }
        // A reply repeats the six header bytes before the data: three words read make 12 bytes.
        mReply.assign(mWriteMessage, mWriteMessage + 6);
        for (unsigned i = 0; i < r.count; ++i) {
            const BYTE* p = At(r.cmd & 7, r.offset + i * step);
            mReply.insert(mReply.end(), p, p + width);
        }
    }
    void mReadMessageFromDpr(unsigned numBytes) override {
        mLastError = 0;
        // The engine must ask for exactly the prepared length; any other size fails like a timeout
        // and leaves mReadMessage as it was.
        if (failReads || numBytes != mReply.size()) {
            mLastError = -3247;
            return;
        }
        std::memcpy(mReadMessage, mReply.data(), numBytes);
    }
    void mWriteBufferToDevice(BYTE*, unsigned, unsigned* pNumWritten) override { *pNumWritten = 0; }
    bool mReadBufferFromDevice(BYTE*, unsigned, unsigned* pNumRead) override {
        *pNumRead = 0;
        return false;
    }
    void mSetRWTimeouts() override {}
    int mDiscardStaleInput() override { return 0; }  // replies are made on demand, none is stale
    void mWait_For_Module_Interrupt(WORD, unsigned, unsigned, int* pErrReturn) override {
        *pErrReturn = -1038;
    }

private:
    static unsigned Le16(const BYTE* p) { return p[0] | (p[1] << 8); }
    // Both masks wrap, so module and offset always select a place inside the eight 64 KB images.
    BYTE* At(unsigned module, unsigned offset) { return &mMemory[(module & 7) * 0x10000 + (offset & 0xFFFF)]; }

    bool* mpDeleted;
    std::vector<BYTE> mMemory;
    std::vector<BYTE> mReply;
};

// Marks a slot as an open remote connection through `channel`, as a
// successful remote open leaves it.
inline void InstallRemoteSlot(int slot, WORD device, WORD module, CHost2Dpr* channel,
                              int moduleType = 5, bool is32bit = false, DWORD_PTR base = 0) {
    t_RemoteDeviceInfo& e = remoteDevices[slot];
    e.currentDeviceNum = device;
    e.currentModuleNum = module;
    e.allocated = 1;
    e.connectCount = 1;
    e.moduleType = moduleType;
    e.deviceModule32bitAccess = is32bit;
    e.baseAddress = base;
    e.remoteAccess = true;
    e.isNetConnection = true;
    // Both pointers name one object, so it must not be deleted once for each.
    e.pHostToDeviceRawMemory = channel;
    e.pHostToDeviceInterrupt = channel;
}

#endif
