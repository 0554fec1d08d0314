// Benchmark of the remote-access path over UDP on 127.0.0.1, against a raw
// request/reply echo with the same message sizes:
//   (a) raw echo: an 8-byte request answered by a reply of the remote read's size,
//   (b) b2drmReadWordFromDpr through a remote slot served by the box emulator,
//   (c) a 64 KiB word-buffer read through the same slot.
// Run it through scripts/run-bench.sh: it writes its device registry to
// /etc/VornhalDevices.ini and so runs only inside run-isolated.sh.
#include "Bridge2DeviceRawMemory.h"
#include "Host2Dpr_Error.h"
#include "emulator/BoxCore.h"
#include "emulator/UdpFrontEnd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const int kDevice = 7;
const int kModule = 0;
const int kSlot = 300;
const unsigned kHeader = 8;                   // version-1 header
const unsigned kBlockWords = 64 * 1024 / 2;
const unsigned kWordsPerReply = 720;          // the engine's read split

struct Stats {
    double p50Us;
    double p99Us;
    double bytesPerSecond;
};

Stats Summarise(std::vector<double> us, double payloadBytes) {
    std::sort(us.begin(), us.end());
    double total = 0;
    for (double v : us) total += v;
    auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<size_t>(q * us.size()))]; };
    return {at(0.50), at(0.99), payloadBytes * us.size() / (total / 1e6)};
}

template <typename F>
std::vector<double> Time(int rounds, F&& f) {
    std::vector<double> us;
    us.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        f();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    return us;
}

int UdpSocket(sockaddr_in& bound) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0)
        throw std::runtime_error("cannot bind a UDP socket on 127.0.0.1");
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    return fd;
}

// Raw echo: a peer thread answers every request with `replyBytes` bytes.
class RawEcho {
public:
    RawEcho() : mServer(UdpSocket(mServerAddr)), mClient(UdpSocket(mClientAddr)) {
        ::connect(mClient, reinterpret_cast<sockaddr*>(&mServerAddr), sizeof mServerAddr);
        mThread = std::thread([this] { Serve(); });
    }
    ~RawEcho() {
        mStop = true;
        char bye = 0;
        ::send(mClient, &bye, 1, 0);
        mThread.join();
        ::close(mServer);
        ::close(mClient);
    }
    void Exchange(unsigned requestBytes, unsigned replyBytes) {
        mReplyBytes = replyBytes;
        std::vector<unsigned char> out(requestBytes, 0x11), in(replyBytes);
        ::send(mClient, out.data(), out.size(), 0);
        ::recv(mClient, in.data(), in.size(), 0);
    }

private:
    void Serve() {
        std::vector<unsigned char> buf(2048);
        while (!mStop) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            if (::recvfrom(mServer, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len) <= 0 || mStop)
                continue;
            ::sendto(mServer, buf.data(), mReplyBytes, 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }
    sockaddr_in mServerAddr{}, mClientAddr{};
    int mServer, mClient;
    std::atomic<unsigned> mReplyBytes{0};
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

void Print(const char* name, const Stats& s) {
    std::printf("%-34s p50 %8.1f us   p99 %8.1f us   %10.2f MB/s\n", name, s.p50Us, s.p99Us,
                s.bytesPerSecond / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("VHL_ISOLATED") == nullptr) {
        std::fprintf(stderr, "run me through scripts/run-bench.sh (I write /etc/VornhalDevices.ini)\n");
        return 2;
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int blockRounds = std::max(rounds / 100, 20);

    vhlsim::BoxCore box;
    box.log().keepAtMost(0);
    vhlsim::UdpFrontEnd udp(box);
    udp.start();
    std::ofstream("/etc/VornhalDevices.ini")
        << "[DEV" << kDevice << "]\nIsRemote=1\nConnectType=NET\nMACAddress=00:00:00:00:00:00\nIPAddress=127.0.0.1\nUDPPort="
        << udp.dataPort() << "\n";

    b2drmSetBaseAddress(0, kSlot);
    int rc = b2drmInitRemoteAccessToDevice(kDevice, kModule, kSlot);
    if (rc < 0) {
        std::fprintf(stderr, "b2drmInitRemoteAccessToDevice Failure: %s\n", Print_Error_RIMO(rc));
        return 1;
    }

    RawEcho echo;
    const unsigned blockReplies = (kBlockWords + kWordsPerReply - 1) / kWordsPerReply;
    Stats rawWord = Summarise(Time(rounds, [&] { echo.Exchange(kHeader, kHeader + 2); }), 2);
    Stats rawBlock = Summarise(Time(blockRounds, [&] {
        for (unsigned i = 0; i < blockReplies; ++i) {
            unsigned words = std::min(kWordsPerReply, kBlockWords - i * kWordsPerReply);
            echo.Exchange(kHeader, kHeader + 2 * words);
        }
    }), kBlockWords * 2.0);

    Stats word = Summarise(Time(rounds, [&] { b2drmReadWordFromDpr(0x40, "bench", kSlot); }), 2);
    std::vector<WORD> block(kBlockWords);
    Stats blockRead = Summarise(Time(blockRounds, [&] {
        b2drmReadWordBufferFromDpr(0, block.data(), kBlockWords, "bench", kSlot);
    }), kBlockWords * 2.0);
    b2drmReleaseRemoteAccessToDevice(kDevice, kModule, kSlot);

    std::printf("%d single-word rounds, %d block rounds of 64 KiB (%u replies each)\n", rounds,
                blockRounds, blockReplies);
    Print("(a) raw echo, word-read sizes", rawWord);
    Print("(a) raw echo, 64 KiB in read sizes", rawBlock);
    Print("(b) b2drmReadWordFromDpr", word);
    Print("(c) b2drmReadWordBufferFromDpr 64K", blockRead);
    std::printf("(b)/(a) p50 latency ratio       %.2f  (aim: at most 1.3)\n", word.p50Us / rawWord.p50Us);
    std::printf("(c)/(a) throughput ratio        %.2f  (aim: at least 0.8)\n",
                blockRead.bytesPerSecond / rawBlock.bytesPerSecond);
    return 0;
}
