/*
 * Carries the box's messages over two UDP sockets on the loopback address. start binds the port
 * pair and a third socket for foreign sends, then launches a thread; run polls the pair and hands
 * each datagram to the core with a ReturnPath, from which send later finds the socket and the
 * peer. stop wakes and joins the thread before it detaches from the core and closes the
 * descriptors. A mutex keeps send and closeSockets apart.
 */
#include "emulator/UdpFrontEnd.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace vhlsim {

namespace {

// Reads errno, so it must be called before anything else can overwrite it.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

int openSocket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("socket");
    return fd;
}

sockaddr_in endpoint(uint32_t hostAddr, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(hostAddr);
    a.sin_port = htons(port);
    return a;
}

// Loopback only: the emulator never listens on another address.
bool bindLoopback(int fd, uint16_t port) {
    const sockaddr_in a = endpoint(INADDR_LOOPBACK, port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

uint16_t boundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) fail("getsockname");
    return ntohs(a.sin_port);
}

uint64_t peerKey(const sockaddr_in& a) {
    return (uint64_t{ntohl(a.sin_addr.s_addr)} << 16) | ntohs(a.sin_port);
}

}  // namespace

UdpFrontEnd::UdpFrontEnd(BoxCore& core) : mCore(core) {}

UdpFrontEnd::~UdpFrontEnd() { stop(); }

void UdpFrontEnd::start(uint16_t dataPort) {
    // A thread whose run has already returned is still joinable, so stop is needed before another
    // start in that case too.
    if (mThread.joinable()) throw std::logic_error("the UDP front end is already running");
    if (dataPort == 0xFFFF) throw std::invalid_argument("the interrupt port would be above 65535");
    try {
        constexpr int kTries = 64;
        for (int attempt = 0;; ++attempt) {
            mSockets[0] = openSocket();
            if (!bindLoopback(mSockets[0], dataPort)) fail("bind data port");
            const uint16_t port = boundPort(mSockets[0]);
            mSockets[1] = openSocket();
            // Port 65535 has no port above it, and the test in front keeps port + 1 from wrapping
            // to 0, which would bind an arbitrary port.
            if (port != 0xFFFF && bindLoopback(mSockets[1], static_cast<uint16_t>(port + 1))) {
                mPorts[0] = port;
                mPorts[1] = static_cast<uint16_t>(port + 1);
                break;
            }
            // A port the caller asked for is not retried. With port 0, up to 64 pairs are tried,
            // and only while the upper port is taken or does not exist.
            if (dataPort != 0 || attempt + 1 == kTries || (port != 0xFFFF && errno != EADDRINUSE))
                fail("bind interrupt port");
            // The port above the one offered is taken: try another pair.
            closeSockets();
        }
        mForeign = openSocket();
        if (!bindLoopback(mForeign, 0)) fail("bind foreign sender");
        mForeignPort = boundPort(mForeign);
        mWake = ::eventfd(0, EFD_CLOEXEC);
        if (mWake < 0) fail("eventfd");
    } catch (...) {
        closeSockets();
        throw;
    }
    // Started last, because run uses the descriptors set up above without taking the lock.
    mThread = std::thread(&UdpFrontEnd::run, this);
}

void UdpFrontEnd::stop() {
    if (mThread.joinable()) {
        const uint64_t one = 1;
        // A nonzero value makes the eventfd readable and so ends the poll in run, which has no
        // time-out. The write is repeated if a signal interrupts it.
        while (::write(mWake, &one, sizeof one) < 0 && errno == EINTR) {
        }
        // The thread must be gone before the sockets close, or it could poll a descriptor number
        // that has since been reused.
        mThread.join();
    }
    mCore.detach(this);
    closeSockets();
}

void UdpFrontEnd::closeSockets() {
    std::lock_guard<std::mutex> lock(mSocketMutex);
    // Setting each descriptor to -1 makes a later close harmless and lets send see that the socket
    // is gone.
    for (int* fd : {&mSockets[0], &mSockets[1], &mForeign, &mWake}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    mPorts[0] = mPorts[1] = mForeignPort = 0;
}

void UdpFrontEnd::run() {
    // Large enough for any datagram, so the box sees oversized requests whole.
    std::vector<uint8_t> buffer(65536);
    pollfd fds[3] = {{mSockets[0], POLLIN, 0}, {mSockets[1], POLLIN, 0}, {mWake, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Tested before the sockets, so a stop takes effect even while datagrams are still
        // waiting.
        if (fds[2].revents) return;
        for (int ch = 0; ch < 2; ++ch) {
            if (fds[ch].revents & POLLERR) {
                // Take the pending error so poll does not report it forever.
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(mSockets[ch], SOL_SOCKET, SO_ERROR, &err, &len);
            }
            if (!(fds[ch].revents & POLLIN)) continue;
            sockaddr_in src{};
            socklen_t srcLen = sizeof src;
            // MSG_DONTWAIT matters when poll reported data that is no longer there: a blocking
            // receive would leave the thread deaf to the wake-up. An empty datagram gives n = 0
            // and is still passed on.
            const ssize_t n = ::recvfrom(mSockets[ch], buffer.data(), buffer.size(), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&src), &srcLen);
            if (n < 0) continue;
            const ReturnPath from{this, ch == 0 ? Channel::Data : Channel::Interrupt, peerKey(src)};
            mCore.receive(from, buffer.data(), static_cast<size_t>(n));
        }
    }
}

bool UdpFrontEnd::send(const ReturnPath& to, const std::vector<uint8_t>& message, bool foreign) {
    // Held across sendto, so that the descriptor cannot be closed and its number reused halfway
    // through.
    std::lock_guard<std::mutex> lock(mSocketMutex);
    const int fd = foreign ? mForeign : mSockets[to.channel == Channel::Data ? 0 : 1];
    if (fd < 0) return false;
    // The upper bits of peer are the address, and the narrowing cast keeps the low 16 bits as the
    // port.
    const sockaddr_in dst = endpoint(static_cast<uint32_t>(to.peer >> 16), static_cast<uint16_t>(to.peer));
    const ssize_t n = ::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&dst),
                               sizeof dst);
    return n == static_cast<ssize_t>(message.size());
}

}  // namespace vhlsim
