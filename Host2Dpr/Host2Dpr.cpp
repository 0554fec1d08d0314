// Channel engine: builds request messages, checks replies, splits long
// transfers, throttles writes and keeps the channel's last error and logs.
#include "Host2Dpr.h"

#include <algorithm>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Bridge2DeviceRawMemory.h"
#include "Host2Dpr_Error.h"
#include "IniOptions.h"
#include "tarnglobalregs.h"

// What distinguishes the twelve memory operations; one exchange serves them all.
struct t_DprOperation {
    const char* name;             // in every log line of the operation
    const char* kindWord;         // in the not-ready line
    const char* headerDebugName;  // in the sent/received header debug lines
    unsigned width;               // bytes per element
    WORD cmdBits;                 // write and width bits of the command word
    bool isSingle;                // one element, no splitting
    unsigned readLimit;           // elements per read request, 0 = message size only
    bool verboseRead;             // "Retry READ" wording, sent header after each send
    enum { noDump, wholeBody, first32Bytes } dump;  // write debug dump
};

namespace {

// Together with the next limit this bounds one request to 50 reply reads before mExchangeRequest
// gives up.
constexpr int kMaxSends = 5;
constexpr int kMaxReplyReads = 10;   // per send; mismatched replies count too
constexpr int kMaxSyncReads = 10;
// Counted in bytes with the header included: a version-1 FIFO message has 1192 bytes left for
// elements.
constexpr unsigned kFifoMessageLimit = 1200;
constexpr int kThrottleLimit = 10;
constexpr WORD kMaxModule = DPR_CMD_MODULE_MASK;
constexpr WORD kGlobalRegsModule = 4;
constexpr WORD kBoardTypeRimo = 0x5502;
constexpr WORD kBoardTypeUsb = 0x5507;
constexpr int kHeaderTextLen = 50;
constexpr uint64_t kV0OffsetReach = 0xFFFF;    // offsetAddressLo
constexpr uint64_t kV1OffsetReach = 0xFFFFFF;  // low 24 bits of dbg_and_OffsetAddress
// The only bits taken over from a caller's commandFlags. Write, width and interrupt bits come from
// the operation and the channel state, so a caller cannot turn a read into a write.
constexpr WORD kCommandFlagBits = DPR_CMD_EOM_CLEAR | DPR_CMD_FIFO;

enum OpIndex {
    opWriteByte, opWriteByteBuffer, opWriteWord, opWriteWordBuffer, opWriteDWord, opWriteDWordBuffer,
    opReadByte, opReadByteBuffer, opReadWord, opReadWordBuffer, opReadDWord, opReadDWordBuffer,
};

// Rows are picked by OpIndex, so both orders must stay the same. The read limits of 720 words and
// 360 DWORDs both come to 1440 body bytes.
const t_DprOperation kOps[] = {
    {"WriteByteToDpr", "Write-Byte", "WriteByteToDpr", 1, DPR_CMD_WRITE, true, 0, false, t_DprOperation::noDump},
    {"WriteByteBufferToDpr", "Write-Byte-Buffer", "WriteByteBufferToDpr", 1, DPR_CMD_WRITE, false, 0, false,
     t_DprOperation::noDump},
    {"WriteWordToDpr", "Write-Word", "WriteWordToDpr", 2, DPR_CMD_WRITE | DPR_CMD_WORDS, true, 0, false,
     t_DprOperation::wholeBody},
    {"WriteWordBufferToDpr", "Write-Word-Buffer", "WriteWordBufferToDpr", 2, DPR_CMD_WRITE | DPR_CMD_WORDS, false, 0,
     false, t_DprOperation::first32Bytes},
    {"WriteDWordToDpr", "Write-DWord", "WriteDWordToDpr", 4, DPR_CMD_WRITE | DPR_CMD_DWORDS, true, 0, false,
     t_DprOperation::wholeBody},
    {"WriteDWordBufferToDpr", "Write-DWord-Buffer", "WriteDWordBufferToDpr", 4, DPR_CMD_WRITE | DPR_CMD_DWORDS, false,
     0, false, t_DprOperation::first32Bytes},
    {"ReadByteFromDpr", "Read-Byte", "ReadByteFromDpr", 1, 0, true, 0, false, t_DprOperation::noDump},
    {"ReadByteBufferFromDpr", "Read-Byte-Buffer", "ReadByteFromDpr", 1, 0, false, 0, false, t_DprOperation::noDump},
    {"ReadWordFromDpr", "Read-Word", "ReadWordFromDpr", 2, DPR_CMD_WORDS, true, 0, true, t_DprOperation::noDump},
    {"ReadWordBufferFromDpr", "Read-Word-Buffer", "ReadWordBufferFromDpr", 2, DPR_CMD_WORDS, false, 720, false,
     t_DprOperation::noDump},
    {"ReadDWordFromDpr", "Read-DWord", "ReadDWordFromDpr", 4, DPR_CMD_DWORDS, true, 0, true, t_DprOperation::noDump},
    {"ReadDWordBufferFromDpr", "Read-DWord-Buffer", "ReadDWordBufferFromDpr", 4, DPR_CMD_DWORDS, false, 360, false,
     t_DprOperation::noDump},
};

bool DebugHeaders() { return iniOptions.option_Debug_MsgHeaders == 1; }

// The wire is little-endian whatever the host is; elements are 1, 2 or 4 bytes.
DWORD LoadElement(const BYTE* p, unsigned width) {
    if (width == 1) return *p;
    if (width == 2) {
        WORD w;
        // Copying instead of casting the pointer works at any alignment and yields the value in
        // host byte order, which the shifts in EncodeLE then take apart.
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    DWORD d;
    std::memcpy(&d, p, sizeof d);
    return d;
}

void StoreElement(BYTE* p, unsigned width, DWORD v) {
    if (width == 1) {
        *p = static_cast<BYTE>(v);
    } else if (width == 2) {
        const WORD w = static_cast<WORD>(v);
        std::memcpy(p, &w, sizeof w);
    } else {
        std::memcpy(p, &v, sizeof v);
    }
}

// Shifts make the result independent of the host: the word 0x1234 becomes 34 12. pWire needs room
// for count * width bytes.
void EncodeLE(const BYTE* pHost, unsigned count, unsigned width, BYTE* pWire) {
    for (unsigned i = 0; i < count; ++i) {
        const DWORD v = LoadElement(pHost + i * width, width);
        for (unsigned b = 0; b < width; ++b) pWire[i * width + b] = static_cast<BYTE>(v >> (8 * b));
    }
}

void DecodeLE(const BYTE* pWire, unsigned count, unsigned width, BYTE* pHost) {
    for (unsigned i = 0; i < count; ++i) {
        DWORD v = 0;
        // The cast comes before the shift because a plain byte promotes to int, where a fourth
        // byte of 0x80 or more would be shifted into the sign bit.
        for (unsigned b = 0; b < width; ++b) v |= static_cast<DWORD>(pWire[i * width + b]) << (8 * b);
        StoreElement(pHost + i * width, width, v);
    }
}

void HexItems(const void* pItems, int count, int itemWidth, char* pString, int len) {
    if (pString == nullptr || len <= 0) return;
    pString[0] = '\0';
    const int textWidth = 2 * itemWidth + 1;
    // An item takes two digits per byte and a space, so three words need 15 characters and a len
    // of at least 16. A text that does not fit stays empty instead of being cut.
    if (pItems == nullptr || count <= 0 || textWidth * count >= len) return;
    const BYTE* p = static_cast<const BYTE*>(pItems);
    int pos = 0;
    for (int i = 0; i < count; ++i) {
        const DWORD v = LoadElement(p + i * itemWidth, static_cast<unsigned>(itemWidth));
        pos += std::snprintf(pString + pos, len - pos, "%0*X ", 2 * itemWidth, static_cast<unsigned>(v));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// CCriticalSectionSynchronization

CCriticalSectionSynchronization::CCriticalSectionSynchronization()
    : mNextTicket(0), mServing(0), mSleepers(0), mOwner(pthread_t{}), mDepth(0) {
    pthread_mutex_init(&crtiticalSection, nullptr);
    pthread_cond_init(&mTurnChanged, nullptr);
}

CCriticalSectionSynchronization::~CCriticalSectionSynchronization() {
    pthread_cond_destroy(&mTurnChanged);
    pthread_mutex_destroy(&crtiticalSection);
}

void CCriticalSectionSynchronization::Lock() {
    const pthread_t self = pthread_self();
    // Only this thread ever stores its own id, so seeing it means holding the lock.
    if (pthread_equal(mOwner.load(std::memory_order_relaxed), self)) {
        ++mDepth;
        return;
    }
    const unsigned long ticket = mNextTicket.fetch_add(1);
    if (mServing.load() != ticket) {
        // A sleeper counts itself before it looks at the turn, and Unlock
        // moves the turn before it looks for sleepers: one of the two sees the other.
        pthread_mutex_lock(&crtiticalSection);
        ++mSleepers;
        while (mServing.load() != ticket) pthread_cond_wait(&mTurnChanged, &crtiticalSection);
        --mSleepers;
        pthread_mutex_unlock(&crtiticalSection);
    }
    mOwner.store(self, std::memory_order_relaxed);
    mDepth = 1;
}

void CCriticalSectionSynchronization::Unlock() {
    if (!pthread_equal(mOwner.load(std::memory_order_relaxed), pthread_self())) return;  // not held here
    if (--mDepth > 0) return;
    mOwner.store(pthread_t{}, std::memory_order_relaxed);
    ++mServing;
    if (mSleepers.load() == 0) return;
    // Under the mutex: a sleeper between its look at the turn and its wait
    // holds it, so the wake-up cannot fall in between.
    pthread_mutex_lock(&crtiticalSection);
    pthread_cond_broadcast(&mTurnChanged);
    pthread_mutex_unlock(&crtiticalSection);
}

// ---------------------------------------------------------------------------
// State and identity

CHost2Dpr::CHost2Dpr()
    : mChannelName{},
      mHardwareBufferSize(0),
      mMaxMessageSizeSupported(0),
      mLastError(eSuccessfulCompletion),
      mLastErrorAdditionalDbgInfo{},
      mLogFileName{},
      mLoggerEnabled(false),
      mDeviceIsOpen(false),
      mInterruptState(false),
      mMLoopThreadParams{},
      mRWTimeoutsMillisec(50),
      mWriteMessage{},
      mReadMessage{},
      mMsgHeaderVersion(MESSAGE_HEADER_V0_VERSION),
      mHeaderVersionInUse(MESSAGE_HEADER_V0_VERSION),
      mWriteThrottleCounter(0) {}

CHost2Dpr::~CHost2Dpr() = default;

// Both conditions are needed: the device being open and the connected flag in the thread
// parameters. mBeginOperation refuses a transfer while either is missing.
bool CHost2Dpr::IsReady() const { return mDeviceIsOpen && mMLoopThreadParams.deviceIsConnected; }
bool CHost2Dpr::operator!() const { return !IsReady(); }
int CHost2Dpr::GetLastError() const { return mLastError; }

void CHost2Dpr::GetLastErrorAdditionalDbgInfo(int len, char* pInfo) const {
    if (pInfo == nullptr || len <= 0) return;
    std::snprintf(pInfo, static_cast<size_t>(len), "%s", mLastErrorAdditionalDbgInfo);
}

void CHost2Dpr::GetErrorString(int errorNum, int errStringLen, char* pErrorString) const {
    Get_Error_String_RIMO(errorNum, errStringLen, pErrorString);
}

void CHost2Dpr::SetChannelName(const char* pName) {
    std::snprintf(mChannelName, sizeof mChannelName, "%s", pName ? pName : "");
}

// While this is on, transfers carry DPR_CMD_INTERRUPT and mPrep2Write neither counts writes nor
// inserts reads.
void CHost2Dpr::SetInterruptState(bool interruptState) { mInterruptState = interruptState; }
unsigned CHost2Dpr::GetMaxMessageSizeSupported() const { return mMaxMessageSizeSupported; }
unsigned CHost2Dpr::GetMsgHeaderVersion() const { return mMsgHeaderVersion; }

void CHost2Dpr::mApplyHeaderVersion(unsigned version) {
    // Bodies sit right after the header, so they move with its size.
    mWriteMsgHeader.SetMsgHeaderVer(version);
    mReadMsgHeader.SetMsgHeaderVer(version);
    mHeaderVersionInUse.store(mWriteMsgHeader.GetMsgHeaderVer());
}

int CHost2Dpr::SetMsgHeaderVersion(unsigned version) {
    if (version > 7) return ekappluey;
    // A 7 is kept here as it is, while the header objects turn it into 1, so GetMsgHeaderVersion
    // reports 7 for headers in version-1 form.
    mMsgHeaderVersion = (version >= 2 && version <= 6) ? MESSAGE_HEADER_V1_VERSION : version;
    mApplyHeaderVersion(mMsgHeaderVersion);
    return eSuccessfulCompletion;
}

// Settles the header version with the device. The two reads use the header form in force at the
// call; the low three bits of CommOptions propose a version, which board type and options may
// replace. Returns the version applied, or an error.
int CHost2Dpr::mSetMessageHeaderVersionFromDataDevice() {
    WORD commWords[2] = {0, 0};  // stays 0 when the read fails
    ReadWordBufferFromDpr(kGlobalRegsModule, offsetof(t_globalRegsTarn, CommOptions), commWords, 2, 0);
    // The low word comes first: the words 0x0001 and 0x0002 make 0x00020001.
    DWORD commOptions = commWords[0] | (static_cast<DWORD>(commWords[1]) << 16);

    const WORD boardType = ReadWordFromDpr(kGlobalRegsModule, offsetof(t_globalRegsTarn, boardType));
    // The second read has cleared the error of the first, so this value speaks for the board type
    // alone. A failed CommOptions read shows only as version 0.
    const int boardTypeError = mLastError;
    // These two board types get version 0 whatever the register holds, unless the override below
    // says otherwise.
    if (boardType == kBoardTypeUsb || boardType == kBoardTypeRimo) commOptions &= ~7u;
    if (boardTypeError != eSuccessfulCompletion) {
        AddToLog("CHost2Dpr::mSetMessageHeaderVersionFromDataDevice: Error attempting to read the RimoTarn "
                 "CommOptions register.");
        return boardTypeError;
    }

    unsigned version = commOptions & 7;
    // -1 means no override. The override is applied after the board-type rule and therefore wins
    // over it.
    if (iniOptions.option_MsgHeader_VersionOverride != -1)
        version = static_cast<unsigned>(iniOptions.option_MsgHeader_VersionOverride);
    if (version >= 2 && version <= 6) version = MESSAGE_HEADER_V1_VERSION;
    // After the folding above the register can leave only a 7 here, while an override may also be
    // larger.
    if (version > MESSAGE_HEADER_V1_VERSION) {
        mMsgHeaderVersion = version;  // headers stay at version 0
        return ekappluey;
    }
    mMsgHeaderVersion = version;
    mApplyHeaderVersion(version);
    return static_cast<int>(version);
}

// ---------------------------------------------------------------------------
// The generic exchange

bool CHost2Dpr::mBeginOperation(const t_DprOperation& op, WORD module, unsigned startOffset, unsigned n,
                                WORD commandFlags) {
    // The error state belongs to the latest operation. Reads nested in a write pass through here
    // too and replace what was stored before.
    mLastError = eSuccessfulCompletion;
    mLastErrorAdditionalDbgInfo[0] = '\0';
    int refusal = eSuccessfulCompletion;
    if (!IsReady()) refusal = eDevNotReady;
    else if (module > kMaxModule) refusal = ekappluey;  // would spill into the command-word flags
    // Readiness and module are judged first, so the line about the offset appears only for a ready
    // channel and a module of 0 to 7.
    if (refusal == eSuccessfulCompletion && !mFitsHeader(startOffset, n, op.width, commandFlags)) {
        // The header would carry another address: the access would land elsewhere.
        mLastError = ekappluey;
        char text[160];
        std::snprintf(text, sizeof text, "[CHost2Dpr::%s] Offset 0x%X (%u elements) beyond the message header's reach; %s operation not attempted",
                      op.name, startOffset, n, op.kindWord);
        LogError(text, ekappluey);
        return false;
    }
    if (refusal == eSuccessfulCompletion) return true;
    mLastError = refusal;
    char text[128];
    std::snprintf(text, sizeof text, "[CHost2Dpr::%s] %s operation not attempted", op.name, op.kindWord);
    LogError(text, refusal);
    return false;
}

// Every byte a transfer addresses must be reachable by the header's offset
// field (16 bits in version 0, 24 in version 1), in each of its messages.
bool CHost2Dpr::mFitsHeader(unsigned startOffset, unsigned n, unsigned width, WORD commandFlags) const {
    // In version 0, one word at 0xFFFE ends at 0xFFFF and passes; two words end at 0x10001 and are
    // refused. The 64-bit sum matters, because a large n times the width could wrap in 32 bits and
    // look small.
    const uint64_t reach = mWriteMsgHeader.GetMsgHeaderVer() == MESSAGE_HEADER_V0_VERSION ? kV0OffsetReach : kV1OffsetReach;
    // A FIFO transfer stays at one offset, so its reach is that of a single element, however large
    // n is.
    const uint64_t elements = (commandFlags & DPR_CMD_FIFO) != 0 ? std::min(n, 1u) : n;
    const uint64_t last = uint64_t{startOffset} + (elements == 0 ? 0 : elements * width - 1);
    return last <= reach;
}

bool CHost2Dpr::mExchangeRequest(const t_DprOperation& op, unsigned bodyBytes) {
    const unsigned headerSize = static_cast<unsigned>(mWriteMsgHeader.GetMsgHeaderSize());
    const bool debug = DebugHeaders();
    const bool everyAttempt = debug && op.verboseRead;
    char sentText[kHeaderTextLen];
    mWriteMsgHeader.GetMsgHeaderString(sentText, sizeof sentText);

    // What came before this request was sent is never its answer: a
    // duplicated or late reply to an earlier request with the same header.
    // Only requests that get an answer drain: an interrupt message queued
    // between two waits must outlive the next wait's arming write.
    const int discarded = mDiscardStaleInput();
    if (discarded != eSuccessfulCompletion) {
        mLastError = discarded;
        char text[64];
        std::snprintf(text, sizeof text, "[CHost2Dpr::%s]", op.name);
        LogError(text, discarded);
        return false;
    }

    int sends = 0;
    int reads = 0;
    while (sends < kMaxSends) {
        ++sends;
        if (sends > 1 || everyAttempt) AddToLog("CHost2Dpr::%s: Retry WRITE attempt #%d ", op.name, sends);
        mWriteMessageToDpr(headerSize);
        if (debug && op.verboseRead)
            AddToLog("CHost2Dpr::%s: MsgHeader sent to the device was %s", op.headerDebugName, sentText);
        if (mLastError != eSuccessfulCompletion) {
            if (everyAttempt) AddToLog("CHost2Dpr::%s: Error sending the Read-Request Msg (%d)", op.name, mLastError.load());
            continue;
        }
        for (reads = 1; reads <= kMaxReplyReads; ++reads) {
            if (reads > 1 || everyAttempt)
                AddToLog("CHost2Dpr::%s: Retry %sattempt #%d ", op.name, op.verboseRead ? "READ " : "", reads);
            mReadMessageFromDpr(headerSize + bodyBytes);
            if (mLastError != eSuccessfulCompletion) continue;
            mReadMsgHeader.ImportFromMsgHeader(mReadMessage);
            if (debug) {
                char receivedText[kHeaderTextLen];
                mReadMsgHeader.GetMsgHeaderString(receivedText, sizeof receivedText);
                if (!op.verboseRead)
                    AddToLog("CHost2Dpr::%s: MsgHeader sent to the device was %s", op.headerDebugName, sentText);
                AddToLog("CHost2Dpr::%s: MsgHeader received from the device was %s", op.headerDebugName,
                         receivedText);
            }
            if (std::memcmp(mReadMessage, mWriteMessage, headerSize) == 0) {
                if (debug) {
                    AddToLog("CHost2Dpr::%s: ReplyMsgHeader MATCHED the RequestMsgHeader", op.name);
                    AddToLog("CHost2Dpr::%s: Received message body is:", op.name);
                    HexDumpMem(mReadMessage + headerSize, 0, bodyBytes);
                    AddToLog("%s", "");
                }
                return true;
            }
            // A stale or foreign reply: drop it and read again (bounded by the reply reads).
            mLastError = eReadHeaderMismatch;
            char text[64];
            std::snprintf(text, sizeof text, "[CHost2Dpr::%s]", op.name);
            LogError(text, eReadHeaderMismatch);
        }
        reads = std::min(reads, kMaxReplyReads);
    }
    AddToLog("CHost2Dpr::%s: Exiting after %d write attempts and %d read attempts to read", op.name, sends, reads);
    return false;
}

void CHost2Dpr::mReadTransfer(const t_DprOperation& op, WORD module, unsigned startOffset, BYTE* pOut, unsigned n,
                              WORD commandFlags) {
    // Held over the whole transfer, since the header objects and both message buffers are shared
    // by the channel's operations and a second thread would overwrite them between two requests.
    ChannelLock lock(mExclusiveReadWrite);
    // A read ends the run of consecutive writes. This happens before the checks, so a refused read
    // resets the count too.
    mWriteThrottleCounter = 0;
    commandFlags &= kCommandFlagBits;
    if (!mBeginOperation(op, module, startOffset, n, commandFlags)) return;

    const unsigned headerSize = static_cast<unsigned>(mWriteMsgHeader.GetMsgHeaderSize());
    const bool fifo = (commandFlags & DPR_CMD_FIFO) != 0;
    unsigned limit = std::min<unsigned>(mMaxMessageSizeSupported, HOST2DPR_MESSAGE_BUFFER_SIZE);
    if (fifo) limit = std::min(limit, kFifoMessageLimit);
    // The division rounds down, so an element is not cut across messages: 1200 bytes with an
    // 8-byte header hold 298 DWORDs. The comparison guards the unsigned subtraction, which would
    // wrap to a huge count for a limit below the header size.
    unsigned perRequest = limit > headerSize ? (limit - headerSize) / op.width : 0;
    if (op.readLimit != 0) perRequest = std::min(perRequest, op.readLimit);
    // Taking the minimum, not a plain 1, preserves a 0 for the check below.
    if (op.isSingle) perRequest = std::min(perRequest, 1u);
    // Without this exit a count of 0 would keep the loop below running without progress. With n of
    // 0 the transfer ends as a success and sends nothing.
    if (n > 0 && perRequest == 0) {
        mLastError = ekappluey;  // the transport cannot carry a single element
        return;
    }

    // The parts occupy separate bits: a plain word read of module 4 gives 0x0014. SetCmdWord adds
    // the version bits, making it 0x2014 in version 1.
    const WORD cmdWord = static_cast<WORD>(module | commandFlags | op.cmdBits | (mInterruptState ? DPR_CMD_INTERRUPT : 0));
    unsigned done = 0;
    unsigned offset = startOffset;
    while (done < n) {
        const unsigned k = std::min(perRequest, n - done);
        const unsigned bytes = k * op.width;
        mWriteMsgHeader.SetCmdWord(cmdWord);
        mWriteMsgHeader.SetOffsetAddress(offset);
        mWriteMsgHeader.SetNumDataElements(static_cast<WORD>(k));
        mWriteMsgHeader.ExportToMsgHeader(mWriteMessage);  // once: resends repeat these bytes
        // Elements of earlier requests are already in pOut and the rest stays untouched. That is
        // why the single reads return their initial 0 on failure.
        if (!mExchangeRequest(op, bytes)) return;
        DecodeLE(mReadMessage + headerSize, k, op.width, pOut + done * op.width);
        done += k;
        // Offsets count bytes. If the message size allows 720 words, a read of 1000 words at 0x100
        // asks for 720 at 0x100 and 280 at 0x6A0. A FIFO is read at the same offset throughout.
        if (!fifo) offset += bytes;
    }
}

void CHost2Dpr::mWriteTransfer(const t_DprOperation& op, WORD module, unsigned startOffset, const BYTE* pData,
                               unsigned n, WORD commandFlags, bool isInterruptFlag) {
    ChannelLock lock(mExclusiveReadWrite);  // the throttle counter is channel state too
    commandFlags &= kCommandFlagBits;
    // A refused write sends nothing, not even the throttle read.
    if (!mBeginOperation(op, module, startOffset, n, commandFlags)) return;
    // A single write is counted once, here. The read this may insert uses the same header object
    // and message buffer, so it has to finish before the write's header is filled in.
    if (op.isSingle) mPrep2Write(module);

    const unsigned headerSize = static_cast<unsigned>(mWriteMsgHeader.GetMsgHeaderSize());
    const bool fifo = (commandFlags & DPR_CMD_FIFO) != 0;
    unsigned limit = std::min<unsigned>(mMaxMessageSizeSupported, HOST2DPR_MESSAGE_BUFFER_SIZE);
    if (fifo) limit = std::min(limit, kFifoMessageLimit);
    unsigned perMessage = limit > headerSize ? (limit - headerSize) / op.width : 0;
    if (op.isSingle) perMessage = std::min(perMessage, 1u);
    // Stops before the loop, which could not advance with a count of 0; an empty write passes and
    // sends nothing.
    if (n > 0 && perMessage == 0) {
        mLastError = ekappluey;  // the transport cannot carry a single element
        return;
    }
    // Fixed for the whole transfer, so the reads at the end of the loop follow the last message of
    // a split write too.
    const bool split = perMessage < n;
    // The flag marks this one write, as mArmInterrupt may ask for; the channel state marks them
    // all.
    const bool interrupt = mInterruptState || isInterruptFlag;
    const WORD cmdWord = static_cast<WORD>(module | commandFlags | op.cmdBits | (interrupt ? DPR_CMD_INTERRUPT : 0));
    const bool debug = DebugHeaders() && op.dump != t_DprOperation::noDump;

    unsigned done = 0;
    unsigned offset = startOffset;
    while (done < n) {
        // Buffer writes count per message. The call precedes the header setup because an inserted
        // read would overwrite header and buffer.
        if (!op.isSingle) mPrep2Write(module);
        const unsigned k = std::min(perMessage, n - done);
        const unsigned bytes = k * op.width;
        // The fields are set anew for each message, since the reads after the previous one went
        // through the same header object.
        mWriteMsgHeader.SetCmdWord(cmdWord);
        mWriteMsgHeader.SetOffsetAddress(offset);
        mWriteMsgHeader.SetNumDataElements(static_cast<WORD>(k));
        mWriteMsgHeader.ExportToMsgHeader(mWriteMessage);
        EncodeLE(pData + done * op.width, k, op.width, mWriteMessage + headerSize);
        // Writes wait for no reply. mLastError tells only how the sending went, and it is tested
        // after the debug lines so that a failed message is logged as well.
        mWriteMessageToDpr(headerSize + bytes);
        if (debug) {
            char sentText[kHeaderTextLen];
            mWriteMsgHeader.GetMsgHeaderString(sentText, sizeof sentText);
            AddToLog("CHost2Dpr::%s: Write-Request MsgHeader sent to the device was %s", op.name, sentText);
            if (op.dump == t_DprOperation::wholeBody) {
                AddToLog("CHost2Dpr::%s: Write-Request message body is:", op.name);
                HexDumpMem(mWriteMessage + headerSize, 0, bytes);
            } else {
                AddToLog("CHost2Dpr::%s: Write-Request message body is %u words; the first (up to 32 bytes) are:",
                         op.name, k);
                HexDumpMem(mWriteMessage + headerSize, 0, std::min(bytes, 32u));
            }
            AddToLog("%s", "");
        }
        // Messages sent before the failure are not taken back, so a split write can end partly
        // done.
        if (mLastError != eSuccessfulCompletion) return;
        done += k;
        if (!fifo) offset += bytes;
        if (split) {
            // Lets the box catch up; its error matters only after the last message.
            for (int i = 0; i < kMaxSyncReads; ++i) {
                ReadWordFromDpr(module, 0);
                if (mLastError == eSuccessfulCompletion) break;
            }
        }
    }
}

// Inserts a read once more than ten writes have followed each other. Starting from 0, ten writes
// pass; the eleventh raises the counter to 11, is preceded by the read and leaves 0 behind, so the
// next read comes before the 22nd.
void CHost2Dpr::mPrep2Write(WORD module) {
    if (mInterruptState) return;
    ++mWriteThrottleCounter;
    if (mWriteThrottleCounter <= kThrottleLimit) return;
    AddToLog("ConsecutiveWriteCounter = %d, hence Prep2Write is inserting a extra read (module %d, offset: 0x0000)",
             mWriteThrottleCounter, module);
    ReadWordFromDpr(module, 0);
    mWriteThrottleCounter = 0;
}

// ---------------------------------------------------------------------------
// Memory access

void CHost2Dpr::WriteByteToDpr(WORD module, unsigned offset, BYTE data, bool isInterruptFlag) {
    // The address of the parameter is good enough, because the transfer encodes the byte into the
    // message before it returns.
    mWriteTransfer(kOps[opWriteByte], module, offset, &data, 1, 0, isInterruptFlag);
}

void CHost2Dpr::WriteByteBufferToDpr(WORD module, unsigned startOffset, const BYTE* pData, unsigned n) {
    mWriteTransfer(kOps[opWriteByteBuffer], module, startOffset, pData, n, 0, false);
}

void CHost2Dpr::WriteWordToDpr(WORD module, unsigned offset, WORD data) {
    mWriteTransfer(kOps[opWriteWord], module, offset, reinterpret_cast<const BYTE*>(&data), 1, 0, false);
}

// n counts words while startOffset counts bytes: two words at 0x10 cover 0x10 to 0x13. With
// DPR_CMD_FIFO in commandFlags the words go to startOffset one after another.
void CHost2Dpr::WriteWordBufferToDpr(WORD module, unsigned startOffset, const WORD* pData, unsigned n,
                                     WORD commandFlags) {
    mWriteTransfer(kOps[opWriteWordBuffer], module, startOffset, reinterpret_cast<const BYTE*>(pData), n,
                   commandFlags, false);
}

void CHost2Dpr::WriteDWordToDpr(WORD module, unsigned offset, DWORD data) {
    mWriteTransfer(kOps[opWriteDWord], module, offset, reinterpret_cast<const BYTE*>(&data), 1, 0, false);
}

void CHost2Dpr::WriteDWordBufferToDpr(WORD module, unsigned startOffset, const DWORD* pData, unsigned n,
                                      WORD commandFlags) {
    mWriteTransfer(kOps[opWriteDWordBuffer], module, startOffset, reinterpret_cast<const BYTE*>(pData), n,
                   commandFlags, false);
}

// A failed read returns 0, which may also be a real value; GetLastError tells them apart. The word
// and DWord reads work the same way.
BYTE CHost2Dpr::ReadByteFromDpr(WORD module, unsigned offset) {
    BYTE value = 0;
    mReadTransfer(kOps[opReadByte], module, offset, &value, 1, 0);
    return value;
}

// Takes no command flags, so the offset advances through the buffer. pOut needs room for n bytes.
void CHost2Dpr::ReadByteBufferFromDpr(WORD module, unsigned startOffset, BYTE* pOut, unsigned n) {
    mReadTransfer(kOps[opReadByteBuffer], module, startOffset, pOut, n, 0);
}

WORD CHost2Dpr::ReadWordFromDpr(WORD module, unsigned offset) {
    WORD value = 0;
    mReadTransfer(kOps[opReadWord], module, offset, reinterpret_cast<BYTE*>(&value), 1, 0);
    return value;
}

void CHost2Dpr::ReadWordBufferFromDpr(WORD module, unsigned startOffset, WORD* pOut, unsigned n,
                                      WORD commandFlags) {
    mReadTransfer(kOps[opReadWordBuffer], module, startOffset, reinterpret_cast<BYTE*>(pOut), n, commandFlags);
}

DWORD CHost2Dpr::ReadDWordFromDpr(WORD module, unsigned offset) {
    DWORD value = 0;
    mReadTransfer(kOps[opReadDWord], module, offset, reinterpret_cast<BYTE*>(&value), 1, 0);
    return value;
}

// At most 360 elements go into one request, so 500 DWORDs need at least two, of 360 and 140 if the
// message size allows.
void CHost2Dpr::ReadDWordBufferFromDpr(WORD module, unsigned startOffset, DWORD* pOut, unsigned n,
                                       WORD commandFlags) {
    mReadTransfer(kOps[opReadDWordBuffer], module, startOffset, reinterpret_cast<BYTE*>(pOut), n, commandFlags);
}

// ---------------------------------------------------------------------------
// Interrupts

void CHost2Dpr::Wait_For_Module_Interrupt(WORD module, unsigned interruptEventReqOffset,
                                          unsigned timeOutInMilliSeconds, int* pErrReturn) {
    mWait_For_Module_Interrupt(module, interruptEventReqOffset, timeOutInMilliSeconds, pErrReturn);
}

// Locks only for the reset. mArmInterrupt and mEndWait lock for themselves, so none of these steps
// leaves the channel locked for the time between them.
void CHost2Dpr::mBeginWait() {
    ChannelLock lock(mExclusiveReadWrite);
    mLastError = eSuccessfulCompletion;
    mLastErrorAdditionalDbgInfo[0] = '\0';
}

int CHost2Dpr::mArmInterrupt(WORD module, unsigned interruptEventReqOffset, bool isInterruptFlag) {
    // Keeps the lock from the write to the return, so the error returned is that of this write and
    // not of another thread's operation.
    ChannelLock lock(mExclusiveReadWrite);
    WriteByteToDpr(module, interruptEventReqOffset, 1, isInterruptFlag);
    return mLastError;
}

int CHost2Dpr::mEndWait(int result) {
    ChannelLock lock(mExclusiveReadWrite);
    // A positive result counts as success; zero and negative ones are stored as they are. The
    // caller gets the result unchanged in either case.
    mLastError = result > 0 ? eSuccessfulCompletion : result;
    return result;
}

unsigned CHost2Dpr::mInterruptHeaderSize() const {
    return mHeaderVersionInUse.load() == MESSAGE_HEADER_V0_VERSION ? sizeof(t_DprMsgHeader_V0) : sizeof(t_DprMsgHeader_V1);
}

bool CHost2Dpr::MeasureIntTiming() { return iniOptions.option_Debug_MeasureIntTiming == 1; }

// An error code from the negotiation, such as ekappluey, equals neither version and ends in the
// third text.
void CHost2Dpr::LogNegotiatedVersion(const char* className, int version) {
    const char* const outcome = version == MESSAGE_HEADER_V0_VERSION   ? "using MESSAGE_HEADER_V0_VERSION"
                                : version == MESSAGE_HEADER_V1_VERSION ? "using MESSAGE_HEADER_V1_VERSION"
                                                                       : "confused; eKappluey would be appropriate";
    AddToLog("[%s::mConstructPart2]: Info: After call to CHost2Dpr::mSetMessageHeaderVersion, we are %s", className,
             outcome);
}

// Assembles the count from four bytes, lowest first: 01 02 00 00 gives 513. On a failed read
// *pCount keeps its old value, so the caller has to look at the last error.
void CHost2Dpr::Get_Module_Interrupt_Count(WORD module, unsigned interruptCountOffset, unsigned* pCount) {
    ChannelLock lock(mExclusiveReadWrite);
    BYTE count[4];
    ReadByteBufferFromDpr(module, interruptCountOffset, count, sizeof count);
    if (mLastError == eSuccessfulCompletion && pCount != nullptr)
        *pCount = count[0] | (count[1] << 8) | (count[2] << 16) | (static_cast<unsigned>(count[3]) << 24);
}

int CHost2Dpr::mExportExpectedInterruptHeader(WORD module, unsigned interruptEventReqOffset, BYTE* pHeader) const {
    CDprMsgHeader expected;
    expected.SetMsgHeaderVer(mHeaderVersionInUse.load());
    expected.SetCmdWord(static_cast<WORD>(module | DPR_CMD_INTERRUPT));
    expected.SetOffsetAddress(interruptEventReqOffset);
    expected.SetNumDataElements(1);
    expected.ExportToMsgHeaderAsIs(pHeader);
    return expected.GetMsgHeaderSize();
}

bool CHost2Dpr::mIsExpectedInterruptHeader(const BYTE* pReceived, WORD module, unsigned interruptEventReqOffset,
                                           unsigned received) const {
    if (pReceived == nullptr || module > kMaxModule) return false;
    BYTE expected[sizeof(t_DprMsgHeader_V1)];
    const int size = mExportExpectedInterruptHeader(module, interruptEventReqOffset, expected);
    if (size < 0) return false;
    // Version 1: the last byte is the debug byte, which the box picks.
    const unsigned header = (size == static_cast<int>(sizeof(t_DprMsgHeader_V1))) ? size - 1 : size;
    return std::memcmp(pReceived, expected, std::min(header, received)) == 0;
}

// ---------------------------------------------------------------------------
// Logging and hex texts

void CHost2Dpr::EnableErrorLog(const char* pFileName) {
    if (pFileName == nullptr || pFileName[0] == '\0') return;
    std::snprintf(mLogFileName, sizeof mLogFileName, "%s", pFileName);
    mErrorLog.TurnOffInternalLog();
    mErrorLog.TurnOnLogToFile(mLogFileName);
    // Goes straight to mErrorLog, because the channel's own AddToLog drops lines until the flag
    // below is set.
    mErrorLog.AddToLog("%s", "Beginning Host2Dpr Error Log...\n");
    mLoggerEnabled = true;
}

void CHost2Dpr::AddToLog(const char* format, ...) {
    if (!mLoggerEnabled) return;
    va_list args;
    va_start(args, format);
    mErrorLog.vAddToLog(format, args);
    va_end(args);
}

// Only writes the log entry and leaves mLastError to the caller. An entry longer than 510
// characters is cut, and a null pText counts as empty.
void CHost2Dpr::LogError(const char* pText, int errorNum) {
    char errorText[255];
    Get_Error_String_RIMO(errorNum, sizeof errorText, errorText);
    char entry[511];
    std::snprintf(entry, sizeof entry, "%s: %s", pText ? pText : "", errorText);
    if (mLoggerEnabled) b2drmLog_AddLogEntry(entry);
}

// The offset only labels the dump and picks the starting column; the bytes are read from pMemStart
// on. Zero bytes log no line.
void CHost2Dpr::HexDumpMem(const BYTE* pMemStart, unsigned offset, unsigned numBytes) {
    if (!mLoggerEnabled) return;
    if (pMemStart == nullptr) {
        AddToLog("HexDumpMem Error: pMemStart was set to NULL");
        return;
    }
    // Sixteen cells of three characters take 48, which leaves one blank at the end.
    constexpr size_t kLineWidth = 49;
    char line[kLineWidth + 1];
    std::memset(line, ' ', kLineWidth);
    line[kLineWidth] = '\0';
    for (unsigned i = 0; i < numBytes; ++i) {
        const unsigned position = offset + i;
        char cell[4];
        std::snprintf(cell, sizeof cell, "%02X ", pMemStart[i]);  // the caller's buffer starts at `offset`
        // Copies three characters without the terminator, which would end the line early. With
        // offset 0x12 the first byte lands in the third column of the line labelled 0x0010.
        std::memcpy(line + 3 * (position % 16), cell, 3);
        // A line goes out when its last column is filled or the bytes end. Blanking it afterwards
        // keeps old digits out of a shorter last line.
        if (position % 16 == 15 || i + 1 == numBytes) {
            AddToLog("0x%04X:  %s", position & ~15u, line);
            std::memset(line, ' ', kLineWidth);
        }
    }
}

void CHost2Dpr::HexByteString(const BYTE* pBytes, int numBytes, char* pString, int len) {
    HexItems(pBytes, numBytes, 1, pString, len);
}

// Prints values, not memory order: the word 0x1234 appears as "1234 " on any host.
void CHost2Dpr::HexWordString(const WORD* pWords, int numWords, char* pString, int len) {
    HexItems(pWords, numWords, 2, pString, len);
}

void CHost2Dpr::HexDWordString(const DWORD* pDWords, int numDWords, char* pString, int len) {
    HexItems(pDWords, numDWords, 4, pString, len);
}
