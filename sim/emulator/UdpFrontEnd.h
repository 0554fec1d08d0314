// The box on the network: one datagram per message, the data channel on
// 127.0.0.1:P and the interrupt channel on P + 1. Replies go back to the
// sender from the socket the request came in on.
#ifndef VHL_SIM_UDPFRONTEND_H
#define VHL_SIM_UDPFRONTEND_H

#include "emulator/BoxCore.h"

#include <cstdint>
#include <mutex>
#include <thread>

namespace vhlsim {

class UdpFrontEnd : public Transport {
public:
    static constexpr size_t kMaxMessageSize = 1471;

    explicit UdpFrontEnd(BoxCore& core);
    ~UdpFrontEnd() override;
    UdpFrontEnd(const UdpFrontEnd&) = delete;
    UdpFrontEnd& operator=(const UdpFrontEnd&) = delete;

    // Binds the data port and the one above it on 127.0.0.1 (port 0: the
    // first free pair the system offers) and starts serving; throws
    // std::system_error when the ports cannot be bound.
    void start(uint16_t dataPort = 0);
    // Stops serving and closes the sockets; the box forgets this front end's arms.
    void stop();

    uint16_t dataPort() const { return mPorts[0]; }
    uint16_t interruptPort() const { return mPorts[1]; }
    // Port of the socket that foreign-sender faults send from.
    uint16_t foreignPort() const { return mForeignPort; }

    size_t maxMessageSize() const override { return kMaxMessageSize; }
    bool send(const ReturnPath& to, const std::vector<uint8_t>& message, bool foreign) override;

private:
    void run();
    void closeSockets();

    BoxCore& mCore;
    std::mutex mSocketMutex;  // sends from other threads against the close in stop()
    int mSockets[2] = {-1, -1};
    int mForeign = -1;
    int mWake = -1;
    uint16_t mPorts[2] = {0, 0};
    uint16_t mForeignPort = 0;
    std::thread mThread;
};

}  // namespace vhlsim

#endif
