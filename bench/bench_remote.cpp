// Benchmark of the remote-access library over UDP on 127.0.0.1 and of its
// local path. Each figure is printed with its ratio to a reference:
//   (a) raw echo: an 8-byte request answered by a reply of the remote read's size,
//   (b) b2drmReadWordFromDpr through a remote slot served by the box emulator,
//   (c) a 64 KiB word-buffer read through the same slot,
//       (a) against (b) and (c) in alternating blocks, so a drift of the
//       machine favours neither,
//   (d) b2drmReadWordFromDpr through a local slot against a plain volatile
//       load of the same memory,
//   (e) Read_Next_Data_Zel over the emulated box: exchanges and time per
//       batch of 1, 100 and 1000 entries, against as many raw echoes,
//   (f) a register polled while 1 reply in N comes late, after its request
//       was resent: how often the late reply is taken for a newer request's.
// Run it through scripts/run-bench.sh: it writes its device registry to
// /etc/VornhalDevices.ini and so runs only inside run-isolated.sh.
#include "Bridge2DeviceRawMemory.h"
#include "Host2Dpr_Error.h"
#include "IniOptions.h"
#include "emulator/BoxCore.h"
#include "emulator/UdpFrontEnd.h"
#include "firmware/Arinc429Model.h"
#include "vhlzel.h"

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
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const int kDevice = 7;      // plain box: word and block reads, stale replies
const int kZelDevice = 8;   // box with a 429 module in position 0
const int kModule = 0;
const int kSlot = 300;
const int kLocalSlot = 20;  // a free slot: the access is local
const unsigned kHeader = 8;                   // version-1 header
const unsigned kBlockWords = 64 * 1024 / 2;
const unsigned kWordsPerReply = 720;          // the engine's read split
const int kInterleavedBlocks = 20;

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

void TimeInto(std::vector<double>& us, int rounds, const std::function<void()>& f) {
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        f();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
}

// Times two ways of doing the same thing in alternating blocks.
void Interleaved(int rounds, const std::function<void()>& reference, const std::function<void()>& measured,
                 std::vector<double>& referenceUs, std::vector<double>& measuredUs) {
    const int perBlock = std::max(rounds / kInterleavedBlocks, 1);
    for (int b = 0; b < kInterleavedBlocks; ++b) {
        TimeInto(referenceUs, perBlock, reference);
        TimeInto(measuredUs, perBlock, measured);
    }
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
    std::printf("%-38s p50 %8.1f us   p99 %8.1f us   %10.2f MB/s\n", name, s.p50Us, s.p99Us,
                s.bytesPerSecond / 1e6);
}

bool Open(int device, int module, int slot) {
    b2drmSetBaseAddress(0, slot);
    const int rc = b2drmInitRemoteAccessToDevice(device, module, slot);
    if (rc < 0) std::fprintf(stderr, "b2drmInitRemoteAccessToDevice Failure: %s\n", Print_Error_RIMO(rc));
    return rc >= 0;
}

// (a) against (b) and (c).
bool RemoteReads(RawEcho& echo, int rounds) {
    if (!Open(kDevice, kModule, kSlot)) return false;
    const int blockRounds = std::max(rounds / 100, kInterleavedBlocks);
    const unsigned blockReplies = (kBlockWords + kWordsPerReply - 1) / kWordsPerReply;
    std::vector<double> rawWordUs, wordUs, rawBlockUs, blockUs;
    Interleaved(rounds, [&] { echo.Exchange(kHeader, kHeader + 2); },
                [&] { b2drmReadWordFromDpr(0x40, "bench", kSlot); }, rawWordUs, wordUs);
    std::vector<WORD> block(kBlockWords);
    Interleaved(
        blockRounds,
        [&] {
            for (unsigned i = 0; i < blockReplies; ++i) {
                const unsigned words = std::min(kWordsPerReply, kBlockWords - i * kWordsPerReply);
                echo.Exchange(kHeader, kHeader + 2 * words);
            }
        },
        [&] { b2drmReadWordBufferFromDpr(0, block.data(), kBlockWords, "bench", kSlot); }, rawBlockUs, blockUs);
    b2drmReleaseRemoteAccessToDevice(kDevice, kModule, kSlot);

    const Stats rawWord = Summarise(rawWordUs, 2), word = Summarise(wordUs, 2);
    const Stats rawBlock = Summarise(rawBlockUs, kBlockWords * 2.0), blockRead = Summarise(blockUs, kBlockWords * 2.0);
    std::printf("%zu single-word rounds, %zu block rounds of 64 KiB (%u replies each), in %d alternating blocks\n",
                wordUs.size(), blockUs.size(), blockReplies, kInterleavedBlocks);
    Print("(a) raw echo, word-read sizes", rawWord);
    Print("(a) raw echo, 64 KiB in read sizes", rawBlock);
    Print("(b) b2drmReadWordFromDpr", word);
    Print("(c) b2drmReadWordBufferFromDpr 64K", blockRead);
    std::printf("(b)/(a) p50 latency ratio           %.2f  (aim: at most 1.3)\n", word.p50Us / rawWord.p50Us);
    std::printf("(c)/(a) throughput ratio            %.2f  (aim: at least 0.8)\n",
                blockRead.bytesPerSecond / rawBlock.bytesPerSecond);
    return true;
}

// (d): the local path is one slot test and one memory access.
void LocalPath() {
    constexpr long kCalls = 20000000;
    static volatile WORD memory[64] = {};
    const DWORD_PTR address = reinterpret_cast<DWORD_PTR>(&memory[8]);
    remoteDevicesInit.InitRDevInstanceEntry(kLocalSlot);
    b2drmSetBaseAddress(reinterpret_cast<DWORD_PTR>(&memory[0]), kLocalSlot);
    unsigned long sum = 0;
    auto t0 = Clock::now();
    for (long i = 0; i < kCalls; ++i) sum += memory[8];
    const double plainNs = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kCalls;
    t0 = Clock::now();
    for (long i = 0; i < kCalls; ++i) sum += b2drmReadWordFromDpr(address, "bench", kLocalSlot);
    const double libraryNs = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kCalls;
    std::printf("(d) volatile load                     %8.2f ns/call\n", plainNs);
    std::printf("(d) b2drmReadWordFromDpr, local slot  %8.2f ns/call   ratio %.1f   (checksum %lu)\n", libraryNs,
                libraryNs / plainNs, sum & 1);
}

// (e): each batch's words are stored by the module's model, then read.
bool ZelReceive(vhlsim::BoxCore& box, vhlsim::Arinc429Model& model, RawEcho& echo) {
    const int h = Init_Module_Zel(kZelDevice, 0, 0x3FF, 0x300);
    if (h < 0) {
        std::fprintf(stderr, "Init_Module_Zel Failure: %d\n", h);
        return false;
    }
    const usint channel = 0;
    if (Setup_Receive_Channel_Zel(h, channel, 0, 2000) != 0 || Start_Channel_Zel(h, channel) != 0) {
        std::fprintf(stderr, "receive channel set-up failed\n");
        return false;
    }
    Read_Global_Start_Zel(h);  // the box has taken the set-up
    std::vector<usint> entries(5 * 1000);
    std::vector<double> echoUs;
    TimeInto(echoUs, 2000, [&] { echo.Exchange(kHeader, kHeader + 2); });
    const double echoP50 = Summarise(echoUs, 2).p50Us;
    for (const unsigned batch : {1u, 100u, 1000u}) {
        const int rounds = batch == 1000 ? 20 : 50;
        double totalUs = 0;
        size_t exchanges = 0;
        unsigned word = 0;
        for (int r = 0; r < rounds; ++r) {
            for (unsigned i = 0; i < batch; ++i) model.receive(channel, 0x1000 + word++);
            box.log().clear();
            unsigned got = 0;
            const auto t0 = Clock::now();
            while (got < batch) {
                int overwritten = 0;
                const int n = Read_Next_Data_Zel(h, channel, static_cast<usint>(batch - got), entries.data(), &overwritten);
                if (n <= 0) {
                    std::fprintf(stderr, "Read_Next_Data_Zel gave %d after %u of %u\n", n, got, batch);
                    return false;
                }
                got += static_cast<unsigned>(n);
            }
            totalUs += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
            for (const vhlsim::LogEntry& e : box.log().entries())
                if (e.direction == vhlsim::Direction::In && e.channel == vhlsim::Channel::Data) ++exchanges;
        }
        const double perBatchUs = totalUs / rounds;
        const double perBatchExchanges = static_cast<double>(exchanges) / rounds;
        std::printf("(e) Read_Next_Data_Zel batch of %4u   %6.1f requests %9.1f us/batch   ratio to as many raw echoes %.2f\n",
                    batch, perBatchExchanges, perBatchUs, perBatchUs / (perBatchExchanges * echoP50));
    }
    Release_Module_Zel(h);
    return true;
}

// (f): one reply in `every` is sent late, after its request was resent and
// answered; the register changes before every read, so a taken late reply
// shows as a wrong value.
void StaleReplies(vhlsim::BoxCore& box, int faults) {
    const struct {
        const char* what;
        int versionOverride;
        int debugByte;
    } configs[] = {{"version 0", 0, 0}, {"version 1, fixed debug byte", -1, 0}, {"version 1, debug-byte counter", -1, -1}};
    for (const auto& c : configs) {
        iniOptions.option_MsgHeader_VersionOverride = c.versionOverride;
        iniOptions.option_MsgHeader_DebugByte = c.debugByte;
        if (!Open(kDevice, kModule, kSlot)) return;
        WORD value = 0;
        long reads = 0;
        int wrong = 0;
        for (int f = 0; f < faults; ++f) {
            box.faults().inject(vhlsim::Fault::late(550).on(vhlsim::Channel::Data));
            // The faulted read, then polling until well after the late reply came.
            const auto until = Clock::now() + std::chrono::milliseconds(700);
            while (Clock::now() < until) {
                box.writeWord(kModule, 0x10, ++value);
                if (b2drmReadWordFromDpr(0x10, "bench", kSlot) != value) ++wrong;
                ++reads;
            }
        }
        b2drmReleaseRemoteAccessToDevice(kDevice, kModule, kSlot);
        std::printf("(f) %-30s %2d wrong values from %d late replies (%ld reads)\n", c.what, wrong,
                    faults, reads);
    }
    iniOptions.option_MsgHeader_VersionOverride = -1;
    iniOptions.option_MsgHeader_DebugByte = 0;
}

std::unique_ptr<vhlsim::BoxCore> ZelBox() {
    vhlsim::CarrierDescription d = vhlsim::defaultBoxDescription();
    d.moduleInfo = {4, 31, 31, 31, 31, 31, 31, 31};
    return std::make_unique<vhlsim::BoxCore>(d);
}

void Registry(uint16_t port, uint16_t zelPort) {
    std::ofstream out("/etc/VornhalDevices.ini");
    for (const auto& dev : {std::make_pair(kDevice, port), std::make_pair(kZelDevice, zelPort)})
        out << "[DEV" << dev.first << "]\nIsRemote=1\nConnectType=NET\nMACAddress=00:00:00:00:00:00\n"
            << "IPAddress=127.0.0.1\nUDPPort=" << dev.second << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("VHL_ISOLATED") == nullptr) {
        std::fprintf(stderr, "run me through scripts/run-bench.sh (I write /etc/VornhalDevices.ini)\n");
        return 2;
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int staleFaults = argc > 2 ? std::atoi(argv[2]) : 10;

    vhlsim::BoxCore box;
    box.log().keepAtMost(0);
    vhlsim::UdpFrontEnd udp(box);
    udp.start();
    std::unique_ptr<vhlsim::BoxCore> zelBox = ZelBox();
    vhlsim::Arinc429Model model(zelBox->image(0), zelBox->imageSize(0));
    zelBox->plugModel(0, &model);
    vhlsim::UdpFrontEnd zelUdp(*zelBox);
    zelUdp.start();
    Registry(udp.dataPort(), zelUdp.dataPort());

    RawEcho echo;
    bool ok = RemoteReads(echo, rounds);
    LocalPath();
    ok = ok && ZelReceive(*zelBox, model, echo);
    StaleReplies(box, staleFaults);
    zelUdp.stop();
    zelBox->plugModel(0, nullptr);
    return ok ? 0 : 1;
}
