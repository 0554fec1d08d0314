// The UDP channel: each message of the remote-access protocol is one IPv4
// datagram. A box connection uses two objects, the data channel on the box's
// port and the interrupt channel on that port + 1.
#ifndef VHL_LINUXNICHOST2DPR_H
#define VHL_LINUXNICHOST2DPR_H

#include <netinet/in.h>

#include <chrono>

#include "Host2Dpr.h"
#include "RimoTiming.h"
#include "WinTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// IPv4 addresses are numbers in host order, first octet in bits 24-31.
void IP_UI2Str(unsigned ipAddrNum, int maxIpStrLen, char* pIv4String);
// Exactly four decimal numbers 0 to 255 joined by dots, nothing else: 0 and
// the number in *pIpAddrNum; otherwise -3262 and 0.
int IP_Str2UI(const char* pIv4String, unsigned* pIpAddrNum);

int linuxNicSendGorlCommand(WORD device, int portNum, char* pQueryText, unsigned timeoutMilliSec,
                            char* pResponseText, int responseTextSize, char* pWinsockErrorText,
                            int winsockErrorTextSize);

#ifdef __cplusplus
}  // extern "C"
#endif

class CLinuxNicHost2Dpr : public CHost2Dpr {
public:
    CLinuxNicHost2Dpr();
    CLinuxNicHost2Dpr(unsigned destIp, WORD destPort, unsigned myIp, WORD myPort);
    // An address text that is not a plain dotted quad fails the channel with -3262.
    CLinuxNicHost2Dpr(const char* destIpText, WORD destPort, const char* myIpText, WORD myPort);
    ~CLinuxNicHost2Dpr() override;

    void mOpen() override;
    void mCloseDerived() override;
    void mWriteMessageToDpr(unsigned numBytes) override;
    void mReadMessageFromDpr(unsigned numBytes) override;
    void mWriteBufferToDevice(BYTE* pBuffer, unsigned numBytes, unsigned* pNumWritten) override;
    bool mReadBufferFromDevice(BYTE* pBuffer, unsigned maxBytes, unsigned* pNumRead) override;
    void mSetRWTimeouts() override;
    void mWait_For_Module_Interrupt(WORD module, unsigned interruptEventReqOffset,
                                    unsigned timeOutInMilliSeconds, int* pErrReturn) override;
    int mDiscardStaleInput() override;
    virtual void mReadMessageFromDpr_Debug(unsigned numBytes, t_DebugTiming* pTimer);

    // True when a datagram can be read within the time (0: only look).
    bool mCanIRead(int timeOutInMilliSeconds);
    void mCloseConnections();

protected:
    void mConstructPart2();

    DWORD mMyIpAddr = 0;
    WORD mMyUdpPort = 0;
    DWORD mDestIpAddr = 0;
    WORD mDestUdpPort = 0;
    int mSocketDescriptorSaR = -1;
    sockaddr_in mMyInfo{};
    int mMyInfo_Size = 0;
    sockaddr_in mDestInfo{};
    int mDestInfo_Size = 0;
    bool m_RESPONDS_TO_SENDER = false;
    int mReceiveTimeoutMs = 0;  // SO_RCVTIMEO of the socket; 0: none set

private:
    using Clock = std::chrono::steady_clock;

    void mStart(unsigned destIp, WORD destPort, unsigned myIp, WORD myPort);
    bool mWaitReadable(Clock::time_point deadline);
    bool mSetReceiveTimeout(int milliseconds);
    void mSend(const BYTE* pBuffer, unsigned available, unsigned requested, unsigned* pNumSent);
    int mReceiveFromBox(BYTE* pBuffer, unsigned capacity, Clock::time_point deadline, size_t* pLength,
                        int* pSysError);
    int mReceiveMessage(unsigned numBytes, Clock::time_point deadline, int* pSysError);
    void mLogReadFailure(int errorNum, int sysError);
};

#endif
