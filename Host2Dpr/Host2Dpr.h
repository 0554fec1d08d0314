// The channel engine: the abstract request/reply channel to one remote box.
// A transport derives from CHost2Dpr and only opens, sends one whole message,
// receives one whole message, waits for interrupt messages and closes.
#ifndef VHL_HOST2DPR_H
#define VHL_HOST2DPR_H

#include <pthread.h>

#include <atomic>

#include "DprMsgHeader.h"
#include "Logger.h"
#include "WinTypes.h"

#define HOST2DPR_MESSAGE_BUFFER_SIZE 2048

// Recursive lock of one channel: the holder may lock again, each Lock needs
// its Unlock. It is handed over in the order it was asked for: a thread that
// unlocks and at once locks again queues behind those already waiting, so a
// thread looping on a channel (or on the interrupt read) starves no other.
class CCriticalSectionSynchronization {
public:
    CCriticalSectionSynchronization();
    ~CCriticalSectionSynchronization();
    CCriticalSectionSynchronization(const CCriticalSectionSynchronization&) = delete;
    CCriticalSectionSynchronization& operator=(const CCriticalSectionSynchronization&) = delete;

    void Lock();
    void Unlock();

private:
    pthread_mutex_t crtiticalSection;  // a thread whose turn has not come sleeps under it
    pthread_cond_t mTurnChanged;
    std::atomic<unsigned long> mNextTicket;
    std::atomic<unsigned long> mServing;
    std::atomic<unsigned> mSleepers;
    std::atomic<pthread_t> mOwner;  // only the owner stores its own id; 0 while free
    unsigned mDepth;                // touched by the owner only
};

// Holds a lock for one scope.
class ChannelLock {
public:
    explicit ChannelLock(CCriticalSectionSynchronization& lock) : mLock(lock) { mLock.Lock(); }
    ~ChannelLock() { mLock.Unlock(); }
    ChannelLock(const ChannelLock&) = delete;
    ChannelLock& operator=(const ChannelLock&) = delete;

private:
    CCriticalSectionSynchronization& mLock;
};

// Connection state shared with the transports; only these two fields are used.
typedef struct {
    bool deviceIsConnected;
    char deviceIdString[200];
} t_MLoopThreadParams;

struct t_DprOperation;  // per-operation limits and log wording, internal to the engine

class CHost2Dpr {
public:
    CHost2Dpr();
    virtual ~CHost2Dpr();
    CHost2Dpr(const CHost2Dpr&) = delete;
    CHost2Dpr& operator=(const CHost2Dpr&) = delete;

    // Transport operations, in this order. Every one runs on the caller's
    // thread; none takes a lock of its own unless it says so, and each that
    // reports a result sets mLastError to 0 first.

    // Opens the connection; called once by the transport's constructor, no
    // lock held. Success sets mDeviceIsOpen; failure leaves the transport's
    // open code in mLastError (USB: -3102, -3294 or a shim code; UDP: -3271,
    // -3273) and may fill mLastErrorAdditionalDbgInfo. Blocks only as long as
    // the system or bridge needs to open.
    virtual void mOpen() = 0;
    // Closes the connection and clears deviceIsConnected (and mDeviceIsOpen
    // once closed); called by the destructor and only with no other thread
    // using the channel. A failed close leaves its code (-3274, shim code).
    virtual void mCloseDerived() = 0;
    // Sends the first n bytes of mWriteMessage as one message; called by the
    // engine under mExclusiveReadWrite. Blocks at most the write time-out
    // (mRWTimeoutsMillisec). Leaves 0 or a negative code: a message the
    // transport could not send whole is a failure unless the transport
    // completes it itself (UDP -3275, -3276; USB a shim code, or -3245 when
    // the USB 2 byte stream stays cut).
    virtual void mWriteMessageToDpr(unsigned numBytes) = 0;
    // Receives one message of exactly n bytes into mReadMessage; called by
    // the engine under mExclusiveReadWrite. Blocks at most the read time-out
    // (mRWTimeoutsMillisec: one reply wait, on every transport). Leaves 0,
    // or a negative code for no message (UDP -3285, USB -3247 or -3119), a
    // wrong length (UDP -3279 to -3281, USB -3247) or a failure (-3278,
    // -3282, shim code). Never writes past mReadMessage.
    virtual void mReadMessageFromDpr(unsigned numBytes) = 0;
    // Sends n bytes from the caller's buffer; nothing in the system calls it.
    // Leaves 0 or a negative code (-3245 for a short write on USB).
    virtual void mWriteBufferToDevice(BYTE* pBuffer, unsigned numBytes, unsigned* pNumWritten) = 0;
    // Receives up to maxBytes into the caller's buffer within the read
    // time-out; true when something came. Nothing in the system calls it.
    virtual bool mReadBufferFromDevice(BYTE* pBuffer, unsigned maxBytes, unsigned* pNumRead) = 0;
    // Applies mRWTimeoutsMillisec to the connection; leaves 0 or a code.
    virtual void mSetRWTimeouts() = 0;
    // Arms the module and waits for its interrupt message: one slice of a
    // b2drm wait. Runs without the channel lock on the caller's thread while
    // other threads use the channel (a stop's disarm write among them), so
    // its result is built locally (mBeginWait, mArmInterrupt, mEndWait) and
    // handed back through *pErrReturn: 0 or the message's data byte (0 to
    // 255) on an interrupt, -1038 when none came in time (as after a stop,
    // which disarms the box: a stopped wait never reports an interrupt),
    // -3304 on a wrong message, another negative code on a failure. A slice
    // must end within its time-out (or the bridge's read time-out where the
    // transport ignores it): a release waits for it before it deletes the
    // channel.
    virtual void mWait_For_Module_Interrupt(WORD module, unsigned interruptEventReqOffset,
                                            unsigned timeOutInMilliSeconds, int* pErrReturn) = 0;
    // Discards what the transport already received on its data side, without blocking; called by the engine under the channel lock before the first send of each request (not before resends). Returns 0 or a negative code and changes nothing else.
    virtual int mDiscardStaleInput() = 0;

    // State and identity.
    bool IsReady() const;
    bool operator!() const;
    int GetLastError() const;
    void GetLastErrorAdditionalDbgInfo(int len, char* pInfo) const;
    void GetErrorString(int errorNum, int errStringLen, char* pErrorString) const;
    void SetChannelName(const char* pName);
    void SetInterruptState(bool interruptState);
    unsigned GetMaxMessageSizeSupported() const;
    unsigned GetMsgHeaderVersion() const;
    int SetMsgHeaderVersion(unsigned version);
    // Asks the box which header version to speak; run by a transport once it is open.
    int mSetMessageHeaderVersionFromDataDevice();

    // Memory access; the outcome is in GetLastError().
    void WriteByteToDpr(WORD module, unsigned offset, BYTE data, bool isInterruptFlag);
    void WriteByteBufferToDpr(WORD module, unsigned startOffset, const BYTE* pData, unsigned n);
    void WriteWordToDpr(WORD module, unsigned offset, WORD data);
    void WriteWordBufferToDpr(WORD module, unsigned startOffset, const WORD* pData, unsigned n,
                              WORD commandFlags);
    void WriteDWordToDpr(WORD module, unsigned offset, DWORD data);
    void WriteDWordBufferToDpr(WORD module, unsigned startOffset, const DWORD* pData, unsigned n,
                               WORD commandFlags);
    BYTE ReadByteFromDpr(WORD module, unsigned offset);
    void ReadByteBufferFromDpr(WORD module, unsigned startOffset, BYTE* pOut, unsigned n);
    WORD ReadWordFromDpr(WORD module, unsigned offset);
    void ReadWordBufferFromDpr(WORD module, unsigned startOffset, WORD* pOut, unsigned n,
                               WORD commandFlags);
    DWORD ReadDWordFromDpr(WORD module, unsigned offset);
    void ReadDWordBufferFromDpr(WORD module, unsigned startOffset, DWORD* pOut, unsigned n,
                                WORD commandFlags);

    // Interrupts.
    void Wait_For_Module_Interrupt(WORD module, unsigned interruptEventReqOffset,
                                   unsigned timeOutInMilliSeconds, int* pErrReturn);
    void Get_Module_Interrupt_Count(WORD module, unsigned interruptCountOffset, unsigned* pCount);

    // Logging.
    void EnableErrorLog(const char* pFileName);
    void AddToLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // "text: error text" to the access log when the channel log is on.
    void LogError(const char* pText, int errorNum);
    void HexDumpMem(const BYTE* pMemStart, unsigned offset, unsigned numBytes);
    static void HexByteString(const BYTE* pBytes, int numBytes, char* pString, int len);
    static void HexWordString(const WORD* pWords, int numWords, char* pString, int len);
    static void HexDWordString(const DWORD* pDWords, int numDWords, char* pString, int len);

protected:
    // Write throttle: a read of word 0 before the 11th write of an unbroken run.
    void mPrep2Write(WORD module);

    // For the transports' interrupt waits, which run beside the operations of
    // other threads (a stop's disarm write among them): each step takes the
    // channel lock, so a wait never reads or leaves a result another thread's
    // operation owns. mBeginWait clears the last error and the additional
    // text; mArmInterrupt writes byte 1 to the request offset and returns
    // that write's code; mEndWait stores the wait's result as the last error
    // (an interrupt's data byte counts as success) and returns it.
    void mBeginWait();
    int mArmInterrupt(WORD module, unsigned interruptEventReqOffset, bool isInterruptFlag);
    int mEndWait(int result);
    // True when the options ask for the waits' timing lines in the timing log.
    static bool MeasureIntTiming();
    // The size of this channel's headers, for the interrupt waits: they run
    // beside requests that rewrite mReadMsgHeader (USB 3: on the same object).
    unsigned mInterruptHeaderSize() const;

    // The log line of a transport's construction after the header negotiation
    // (`version` as mSetMessageHeaderVersionFromDataDevice returned it).
    void LogNegotiatedVersion(const char* className, int version);

    // For the transports' interrupt waits: the header the box sends for
    // `module`, written with debug byte 0 and without advancing the debug-byte
    // counter; returns the header size (or -3100).
    int mExportExpectedInterruptHeader(WORD module, unsigned interruptEventReqOffset,
                                       BYTE* pHeader) const;
    // True when `pReceived` starts with that header. The version-1 debug byte
    // is not compared: the box chooses it. Of a message not yet whole only
    // the `received` bytes there are are compared.
    bool mIsExpectedInterruptHeader(const BYTE* pReceived, WORD module, unsigned interruptEventReqOffset,
                                    unsigned received = sizeof(t_DprMsgHeader_V1)) const;

    char mChannelName[80];
    CDprMsgHeader mWriteMsgHeader;
    CDprMsgHeader mReadMsgHeader;
    DWORD mHardwareBufferSize;
    DWORD mMaxMessageSizeSupported;
    // Read by GetLastError while another thread's operation on a shared
    // channel may store it.
    std::atomic<int> mLastError;
    char mLastErrorAdditionalDbgInfo[513];
    CLogger mErrorLog;
    char mLogFileName[260];
    bool mLoggerEnabled;
    bool mDeviceIsOpen;
    bool mInterruptState;
    t_MLoopThreadParams mMLoopThreadParams;
    DWORD mRWTimeoutsMillisec;
    BYTE mWriteMessage[HOST2DPR_MESSAGE_BUFFER_SIZE];
    BYTE mReadMessage[HOST2DPR_MESSAGE_BUFFER_SIZE];
    DWORD mMsgHeaderVersion;
    // The version both headers are set to (0 or 1), readable beside requests.
    std::atomic<unsigned> mHeaderVersionInUse;
    CCriticalSectionSynchronization mExclusiveReadWrite;
    int mWriteThrottleCounter;

private:
    bool mBeginOperation(const t_DprOperation& op, WORD module, unsigned startOffset, unsigned n,
                         WORD commandFlags);
    bool mFitsHeader(unsigned startOffset, unsigned n, unsigned width, WORD commandFlags) const;
    void mReadTransfer(const t_DprOperation& op, WORD module, unsigned startOffset, BYTE* pOut,
                       unsigned n, WORD commandFlags);
    void mWriteTransfer(const t_DprOperation& op, WORD module, unsigned startOffset,
                        const BYTE* pData, unsigned n, WORD commandFlags, bool isInterruptFlag);
    bool mExchangeRequest(const t_DprOperation& op, unsigned bodyBytes);
    void mApplyHeaderVersion(unsigned version);
};

#endif
