// UDP channel: one datagram per message, replies taken only from the box's
// own address and port, time-outs measured on the monotonic clock.
#include "LinuxNicHost2Dpr.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "Host2Dpr_Error.h"

namespace {

constexpr DWORD kUdpMaxMessage = 1471;  // what the box's network stack takes in one datagram
constexpr int kAddressSize = sizeof(sockaddr_in);
// More than one scheduler tick: how far short of a deadline a blocking
// receive gives up so that poll can finish the wait on time.
constexpr int kTickMarginMs = 10;

// Whole milliseconds left until the deadline, rounded up so a poll never
// wakes just before it; 0 once it has passed.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
}

}  // namespace

// ---------------------------------------------------------------------------
// Address texts

extern "C" void IP_UI2Str(unsigned ipAddrNum, int maxIpStrLen, char* pIv4String) {
    if (pIv4String == nullptr || maxIpStrLen <= 0) return;
    std::snprintf(pIv4String, static_cast<size_t>(maxIpStrLen), "%u.%u.%u.%u", (ipAddrNum >> 24) & 0xFF,
                  (ipAddrNum >> 16) & 0xFF, (ipAddrNum >> 8) & 0xFF, ipAddrNum & 0xFF);
}

// A number above 255 would spill into the next octet and name another host,
// so only the plain form is taken.
extern "C" int IP_Str2UI(const char* pIv4String, unsigned* pIpAddrNum) {
    unsigned value = 0;
    bool ok = pIv4String != nullptr;
    const char* p = pIv4String;
    for (int octet = 0; ok && octet < 4; ++octet) {
        if (octet > 0) ok = *p++ == '.';
        unsigned number = 0;
        int digits = 0;
        for (; ok && digits < 3 && *p >= '0' && *p <= '9'; ++p, ++digits) number = number * 10 + (*p - '0');
        ok = ok && digits > 0 && number <= 255;
        value = (value << 8) | number;
    }
    ok = ok && *p == '\0';
    if (pIpAddrNum != nullptr) *pIpAddrNum = ok ? value : 0;
    return ok ? eSuccessfulCompletion : eNet_InvalidIpAddr;
}

extern "C" int linuxNicSendGorlCommand(WORD, int, char*, unsigned, char*, int, char*, int) { return 0; }

// ---------------------------------------------------------------------------
// Construction and connection

CLinuxNicHost2Dpr::CLinuxNicHost2Dpr() : CLinuxNicHost2Dpr("0.0.0.0", 0, "0.0.0.0", 0) {}

CLinuxNicHost2Dpr::CLinuxNicHost2Dpr(unsigned destIp, WORD destPort, unsigned myIp, WORD myPort) {
    mStart(destIp, destPort, myIp, myPort);
}

CLinuxNicHost2Dpr::CLinuxNicHost2Dpr(const char* destIpText, WORD destPort, const char* myIpText, WORD myPort) {
    unsigned destIp = 0;
    unsigned myIp = 0;
    // Bad text must not become address 0, which would answer whoever sends.
    if (IP_Str2UI(destIpText, &destIp) != eSuccessfulCompletion || IP_Str2UI(myIpText, &myIp) != eSuccessfulCompletion)
        mLastError = eNet_InvalidIpAddr;
    mStart(destIp, destPort, myIp, myPort);
}

CLinuxNicHost2Dpr::~CLinuxNicHost2Dpr() { CLinuxNicHost2Dpr::mCloseDerived(); }

void CLinuxNicHost2Dpr::mStart(unsigned destIp, WORD destPort, unsigned myIp, WORD myPort) {
    mDestIpAddr = destIp;
    mDestUdpPort = destPort;
    mMyIpAddr = myIp;
    mMyUdpPort = myPort;
    m_RESPONDS_TO_SENDER = true;
    mConstructPart2();
}

void CLinuxNicHost2Dpr::mConstructPart2() {
    mHardwareBufferSize = kUdpMaxMessage;
    mMaxMessageSizeSupported = std::min<DWORD>(mHardwareBufferSize, HOST2DPR_MESSAGE_BUFFER_SIZE);
    mMyInfo_Size = kAddressSize;
    mDestInfo_Size = kAddressSize;

    if (mLastError == eSuccessfulCompletion) mOpen();
    if (mLastError == eSuccessfulCompletion && mDestIpAddr != 0) {
        mMLoopThreadParams.deviceIsConnected = true;
        ReadByteFromDpr(0, 0);
        mMLoopThreadParams.deviceIsConnected = false;
        if (mLastError != eSuccessfulCompletion) {
            mLastError = eConnectFailed;
            LogError("[CLinuxNicHost2Dpr::mConstructPart2] Error reading from the Rimo Board; hence the connection "
                     "attempt failed",
                     eConnectFailed);
        }
    }
    if (mLastError != eSuccessfulCompletion) return;

    // A failed negotiation leaves the channel open, speaking version 0.
    mMLoopThreadParams.deviceIsConnected = true;
    LogNegotiatedVersion("CLinuxNicHost2Dpr", mSetMessageHeaderVersionFromDataDevice());
}

void CLinuxNicHost2Dpr::mOpen() {
    mSocketDescriptorSaR = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    mReceiveTimeoutMs = 0;
    if (mSocketDescriptorSaR < 0) {
        mLastError = eOpenInvalidSocket;
        LogError("[CLinuxNicHost2Dpr::mOpen] INVALID_SOCKET - call to socket() failed ", eOpenInvalidSocket);
        return;
    }

    mMyInfo = sockaddr_in{};
    mMyInfo.sin_family = AF_INET;
    mMyInfo.sin_addr.s_addr = htonl(mMyIpAddr);  // 0 is the any-address
    mMyInfo.sin_port = htons(mMyUdpPort);
    if (::bind(mSocketDescriptorSaR, reinterpret_cast<const sockaddr*>(&mMyInfo), sizeof mMyInfo) != 0) {
        const int sysError = errno;
        mLastError = eBindInvalidSocket;
        char text[160];
        std::snprintf(text, sizeof text,
                      "[CLinuxNicHost2Dpr::mOpen] INVALID_SOCKET - call to bind() failed with WinSysError %u (%s)",
                      static_cast<unsigned>(sysError), "");
        LogError(text, eBindInvalidSocket);
        mCloseConnections();
        return;
    }
    if (mMyUdpPort == 0) {
        sockaddr_in bound{};
        socklen_t size = sizeof bound;
        if (::getsockname(mSocketDescriptorSaR, reinterpret_cast<sockaddr*>(&bound), &size) == 0)
            mMyUdpPort = ntohs(bound.sin_port);
        else
            std::perror("getsockname");
    }

    mDestInfo = sockaddr_in{};
    mDestInfo.sin_family = AF_INET;
    mDestInfo.sin_addr.s_addr = htonl(mDestIpAddr);
    mDestInfo.sin_port = htons(mDestUdpPort);
    mDeviceIsOpen = true;
}

void CLinuxNicHost2Dpr::mCloseDerived() {
    mLastErrorAdditionalDbgInfo[0] = '\0';
    mLastError = mCloseConnections();
    mDeviceIsOpen = false;
    mMLoopThreadParams.deviceIsConnected = false;
}

int CLinuxNicHost2Dpr::mCloseConnections() {
    if (mSocketDescriptorSaR < 0) return eSuccessfulCompletion;
    int result = eSuccessfulCompletion;
    if (::close(mSocketDescriptorSaR) != 0) {
        result = eCloseInvalidSocket;
        LogError("[CLinuxNicHost2Dpr::mClose] INVALID_SOCKET - call to close() failed ", eCloseInvalidSocket);
    }
    mSocketDescriptorSaR = -1;
    return result;
}

void CLinuxNicHost2Dpr::mSetRWTimeouts() {
    // Every wait applies mRWTimeoutsMillisec itself.
    mLastError = eSuccessfulCompletion;
    mLastErrorAdditionalDbgInfo[0] = '\0';
}

// ---------------------------------------------------------------------------
// Sending

// Sends at most `available` bytes of pBuffer; fewer sent than `requested` is
// a partial write. Returns the code; the caller stores it.
int CLinuxNicHost2Dpr::mSend(const BYTE* pBuffer, unsigned available, unsigned requested, unsigned* pNumSent) {
    const ssize_t sent = ::sendto(mSocketDescriptorSaR, pBuffer, std::min(available, requested), 0,
                                  reinterpret_cast<const sockaddr*>(&mDestInfo), sizeof mDestInfo);
    if (pNumSent != nullptr) *pNumSent = sent < 0 ? 0 : static_cast<unsigned>(sent);
    if (sent < 0) {
        LogError("[CLinuxNicHost2Dpr::mWriteMessageToDpr] SOCKET_ERROR - call to sendto() failed ", eWriteSocketError);
        return eWriteSocketError;
    }
    if (static_cast<unsigned>(sent) < requested) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "[CLinuxNicHost2Dpr::mWriteMessageToDpr] Error: sendto() only sent %d/%d data bytes",
                      static_cast<int>(sent), static_cast<int>(requested));
        LogError(text, ePartialWrite);
        return ePartialWrite;
    }
    return eSuccessfulCompletion;
}

void CLinuxNicHost2Dpr::mWriteMessageToDpr(unsigned numBytes) {
    // Never read past the request buffer, whatever the caller asks for.
    mLastError = mSend(mWriteMessage, sizeof mWriteMessage, numBytes, nullptr);
}

void CLinuxNicHost2Dpr::mWriteBufferToDevice(BYTE* pBuffer, unsigned numBytes, unsigned* pNumWritten) {
    mLastError = mSend(pBuffer, numBytes, numBytes, pNumWritten);
}

// ---------------------------------------------------------------------------
// Receiving

bool CLinuxNicHost2Dpr::mCanIRead(int timeOutInMilliSeconds) {
    const int result =
        mWaitReadable(Clock::now() + std::chrono::milliseconds(std::max(timeOutInMilliSeconds, 0)));
    if (result != eSuccessfulCompletion) mLastError = result;
    return result == eSuccessfulCompletion;
}

// Looks first, then waits; a signal does not cut the wait short. Returns 0
// when a datagram can be read, -3285 at the deadline, -3282 on a failure.
int CLinuxNicHost2Dpr::mWaitReadable(Clock::time_point deadline) {
    for (;;) {
        const int waitMs = RemainingMs(deadline);
        pollfd p{mSocketDescriptorSaR, POLLIN, 0};
        const int ready = ::poll(&p, 1, waitMs);
        if (ready > 0) return eSuccessfulCompletion;
        if (ready == 0 && waitMs == 0) return eReadPacketTimeout;
        if (ready < 0 && errno != EINTR) {
            LogError("[CLinuxNicHost2Dpr::mCanIRead] Call to select() indicates that the socket is NOT ready to "
                     "perform a read operation",
                     eSocketReadError);
            return eSocketReadError;
        }
    }
}

// Sets the socket's receive time-out when it differs from the one set last;
// false when the socket refuses it (the caller then polls).
bool CLinuxNicHost2Dpr::mSetReceiveTimeout(int milliseconds) {
    if (milliseconds == mReceiveTimeoutMs) return true;
    const timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
    if (::setsockopt(mSocketDescriptorSaR, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
    mReceiveTimeoutMs = milliseconds;
    return true;
}

// One datagram from the box into pBuffer (at most capacity bytes are
// stored; *pLength is the datagram's real length). Datagrams of other
// senders are dropped and do not extend the deadline. Returns 0, -3285,
// -3282 or -3278 (with the system's error number).
int CLinuxNicHost2Dpr::mReceiveFromBox(BYTE* pBuffer, unsigned capacity, Clock::time_point deadline,
                                       size_t* pLength, int* pSysError) {
    for (;;) {
        // A blocking receive costs one system call per reply where a poll
        // first costs two, but the socket's time-out runs on scheduler ticks
        // and overshoots: it blocks only until a tick short of the deadline,
        // and poll, which keeps the time, waits out the rest.
        const int blockMs = RemainingMs(deadline) - kTickMarginMs;
        int flags = MSG_TRUNC;
        if (blockMs <= 0 || !mSetReceiveTimeout(blockMs)) {
            const int ready = mWaitReadable(deadline);
            if (ready != eSuccessfulCompletion) return ready;
            flags |= MSG_DONTWAIT;
        }
        sockaddr_in source{};
        socklen_t sourceSize = sizeof source;
        const ssize_t got = ::recvfrom(mSocketDescriptorSaR, pBuffer, capacity, flags,
                                       reinterpret_cast<sockaddr*>(&source), &sourceSize);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;  // the deadline decides
            *pSysError = errno;
            return eReadSocketError;
        }
        if (mDestIpAddr != 0) {
            if (source.sin_addr.s_addr != mDestInfo.sin_addr.s_addr || source.sin_port != mDestInfo.sin_port)
                continue;
        } else if (m_RESPONDS_TO_SENDER) {
            mDestInfo.sin_addr = source.sin_addr;
            mDestInfo.sin_port = mDestUdpPort != 0 ? htons(mDestUdpPort) : source.sin_port;
        }
        *pLength = static_cast<size_t>(got);
        return eSuccessfulCompletion;
    }
}

// One message of exactly numBytes into mReadMessage; returns the code.
int CLinuxNicHost2Dpr::mReceiveMessage(unsigned numBytes, Clock::time_point deadline, int* pSysError) {
    const unsigned capacity = std::min<unsigned>(numBytes, sizeof mReadMessage);
    if (mDestIpAddr == 0) std::memset(mReadMessage, 0, sizeof mReadMessage);
    size_t length = 0;
    const int result = mReceiveFromBox(mReadMessage, capacity, deadline, &length, pSysError);
    if (result != eSuccessfulCompletion) return result;
    if (length == 0) return eZeroBytePayloadPkt;
    if (length > capacity) return eReceivedGreaterBytePkt;
    if (length < numBytes) return eReceivedFewerBytePkt;
    return eSuccessfulCompletion;
}

int CLinuxNicHost2Dpr::mDiscardStaleInput() {
    if (mSocketDescriptorSaR < 0) return eSuccessfulCompletion;
    // A one-byte buffer with MSG_TRUNC takes each datagram off the queue whole.
    BYTE scratch;
    for (;;) {
        const ssize_t got = ::recv(mSocketDescriptorSaR, &scratch, sizeof scratch, MSG_DONTWAIT | MSG_TRUNC);
        if (got >= 0) continue;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return eSuccessfulCompletion;
        return eReadSocketError;
    }
}

void CLinuxNicHost2Dpr::mLogReadFailure(int errorNum, int sysError) {
    char text[200];
    const char* const prefix = "[CLinuxNicHost2Dpr::mReadMessageFromDpr] ";
    switch (errorNum) {
    case eReadPacketTimeout:
        std::snprintf(text, sizeof text, "%sCall to mCanIRead() timed out waiting for a new packets", prefix);
        break;
    case eSocketReadError:
        std::snprintf(text, sizeof text, "%sCall to mCanIRead() failed with a socket error", prefix);
        break;
    case eReadSocketError:
        if (sysError != 0)
            std::snprintf(text, sizeof text, "%sSOCKET_ERROR - Call to recvfrom() failed with WinSysError %u (%s)",
                          prefix, static_cast<unsigned>(sysError), "");
        else
            std::snprintf(text, sizeof text,
                          "%sSOCKET_ERROR - Call to recvfrom() failed with WinSysError %u (which indicates mysterious "
                          "flurry activity)",
                          prefix, 0u);
        break;
    case eZeroBytePayloadPkt:
        std::snprintf(text, sizeof text, "%sCall to recvfrom() returned a zero-byte-payload packet", prefix);
        break;
    default:
        std::snprintf(text, sizeof text, "%s", prefix);
        break;
    }
    LogError(text, errorNum);
}

void CLinuxNicHost2Dpr::mReadMessageFromDpr(unsigned numBytes) { mReadMessageFromDpr_Debug(numBytes, nullptr); }

void CLinuxNicHost2Dpr::mReadMessageFromDpr_Debug(unsigned numBytes, t_DebugTiming*) {
    mLastErrorAdditionalDbgInfo[0] = '\0';
    int sysError = 0;
    mLastError = mReceiveMessage(numBytes, Clock::now() + std::chrono::milliseconds(mRWTimeoutsMillisec), &sysError);
    if (mLastError != eSuccessfulCompletion) {
        mLogReadFailure(mLastError, sysError);
        return;
    }
    mReadMsgHeader.ImportFromMsgHeader(mReadMessage);
}

bool CLinuxNicHost2Dpr::mReadBufferFromDevice(BYTE* pBuffer, unsigned maxBytes, unsigned* pNumRead) {
    if (pNumRead != nullptr) *pNumRead = 0;
    size_t length = 0;
    int sysError = 0;
    int result = mReceiveFromBox(pBuffer, maxBytes, Clock::now() + std::chrono::milliseconds(mRWTimeoutsMillisec),
                                 &length, &sysError);
    if (result == eReadSocketError) {
        LogError("[CLinuxNicHost2Dpr::mReadBufferFromDevice] SOCKET_ERROR - Call to recvfrom() failed", eReadSocketError);
    } else if (result == eSuccessfulCompletion && length == 0) {
        result = eZeroBytePayloadPkt;
        LogError("[CLinuxNicHost2Dpr::mReadBufferFromDevice] Call to recvfrom() returned a zero-byte-payload packet",
                 eZeroBytePayloadPkt);
    }
    mLastError = result;
    if (result != eSuccessfulCompletion) return false;
    if (pNumRead != nullptr) *pNumRead = static_cast<unsigned>(std::min<size_t>(length, maxBytes));
    return true;
}

// ---------------------------------------------------------------------------
// Interrupts

// One interrupt message within the time-out: its data byte (0 to 255), or
// -1038, -3304 or the receive's code. Changes nothing but the reply buffer.
int CLinuxNicHost2Dpr::mReceiveInterrupt(WORD module, unsigned interruptEventReqOffset,
                                         unsigned timeOutInMilliSeconds, bool timing) {
    if (timing)
        TimeStampFPrint("mWait_For_Module_Interrupt::mCanIRead(timeOutInMilliSeconds = %u (0x%08X))",
                        timeOutInMilliSeconds, timeOutInMilliSeconds);
    const unsigned headerSize = mInterruptHeaderSize();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeOutInMilliSeconds);
    int sysError = 0;
    const int result = mReceiveMessage(headerSize + 1, deadline, &sysError);
    if (result == eReadPacketTimeout) {
        LogError("[CLinuxNicHost2Dpr::mWait_For_Module_Interrupt] Error: Timeout expired before interrupt "
                 "occurred [ekerneltimeout]",
                 ekerneltimeout);
        if (timing) TimeStampFPrint("mWait_For_Module_Interrupt::mCanIRead Error: Timeout expired before interrupt occurred");
        return ekerneltimeout;
    }
    if (result == eSocketReadError) return result;
    if (timing) TimeStampFPrint("mWait_For_Module_Interrupt::mCanIRead succeeded; now calling mReadMessageFromDpr");
    if (result != eSuccessfulCompletion) {
        mLogReadFailure(result, sysError);
        return result;
    }
    if (!mIsExpectedInterruptHeader(mReadMessage, module, interruptEventReqOffset)) {
        LogError("[CLinuxNicHost2Dpr::mWait_For_Module_Interrupt] Error:  Header/Data mismatch in interrupt "
                 "reply [eIntReplyMismatch]",
                 eIntReplyMismatch);
        if (timing)
            TimeStampFPrint("mWait_For_Module_Interrupt::mReadMessageFromDpr Error: Header/Data mismatch in "
                            "interrupt reply");
        return eIntReplyMismatch;
    }
    if (timing) TimeStampFPrint("mWait_For_Module_Interrupt::mReadMessageFromDpr - completed successfully");
    return mReadMessage[headerSize];  // the data byte: an ARINC 708 module's status
}

void CLinuxNicHost2Dpr::mWait_For_Module_Interrupt(WORD module, unsigned interruptEventReqOffset,
                                                   unsigned timeOutInMilliSeconds, int* pErrReturn) {
    mBeginWait();
    if (pErrReturn != nullptr) *pErrReturn = eSuccessfulCompletion;
    const bool timing = MeasureIntTiming();

    if (timing) TimeStampFPrint("mWait_For_Module_Interrupt::WriteByteToDpr(TurnOnInterrupts)");
    int result = mArmInterrupt(module, interruptEventReqOffset, false);  // module | 0x28 in interrupt state
    if (timing) TimeStampFPrint("mWait_For_Module_Interrupt::WriteByteToDpr(TurnOnInterrupts) - completed");

    // Without the arm no interrupt message can follow: report why, not a time-out.
    if (result == eSuccessfulCompletion)
        result = mReceiveInterrupt(module, interruptEventReqOffset, timeOutInMilliSeconds, timing);
    mEndWait(result);
    if (pErrReturn != nullptr) *pErrReturn = result;
}
