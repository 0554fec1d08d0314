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
//       was resent: how often the late reply is taken for a newer request's,
//   (g) b2drmReadWordFromDpr over the USB 2 and USB 3 shims and the stand-in
//       vendor libraries, against the stand-in's own calls for the same
//       exchange (FT_Write + FT_Read, FT_WritePipe + FT_ReadPipeEx) on a
//       second attachment of the same box, in alternating blocks.
// Run it through scripts/run-bench.sh: it writes its device registry to
// /etc/VornhalDevices.ini and so runs only inside run-isolated.sh, and the
// shims find the stand-ins through the LD_LIBRARY_PATH the script sets.
#include "Bridge2DeviceRawMemory.h"
#include "Host2Dpr_Error.h"
#include "IniOptions.h"
#include "FtdiTypes.h"
#include "emulator/BoxCore.h"
#include "emulator/BoxWire.h"
#include "emulator/UdpFrontEnd.h"
#include "firmware/Arinc429Model.h"
#include "usb/UsbBoxes.h"
#include "vhlzel.h"

#include <arpa/inet.h>
#include <dlfcn.h>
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
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const int kDevice = 7;      // plain box: word and block reads, stale replies
const int kZelDevice = 8;   // box with a 429 module in position 0
const int kModule = 0;
const int kSlot = 300;
const int kLocalSlot = 20;  // a free slot: the access is local
const int kUsb2Device = 9;  // the plain box again, on the USB bridges
const int kUsb3Device = 10;
const char kUsb2Serial[] = "VB000002";
const char kUsb3Serial[] = "VB000003";
const char kRawSuffix[] = "R";   // serial of the attachment the raw calls use
const unsigned kUsbWordOffset = 0x40;
const WORD kUsbWord = 0xBEEF;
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

// A vendor call of a stand-in library, bound as the shims bind it.
template <typename Fn>
Fn* VendorCall(void* library, const char* name) {
    void* f = library ? dlsym(library, name) : nullptr;
    if (!f) throw std::runtime_error(std::string("no ") + name + " in the stand-in vendor library");
    return reinterpret_cast<Fn*>(f);
}

void* VendorLibrary(const char* fileName) {
    void* library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!library) throw std::runtime_error(std::string("cannot load ") + fileName + " (run through run-bench.sh)");
    return library;
}

// The word read the channel makes, as the box sees it: version-1 header.
std::vector<uint8_t> WordReadRequest() {
    vhlsim::wire::Header h;
    h.cmd = static_cast<uint16_t>(vhlsim::wire::kWord | kModule | (1u << vhlsim::wire::kVersionShift));
    h.count = 1;
    h.offset = kUsbWordOffset;
    return vhlsim::wire::encodeHeader(h);
}

// The raw exchange's reply: the header echoed, then the word.
void CheckReply(const std::vector<uint8_t>& request, const uint8_t* reply, size_t got) {
    if (got < request.size() + 2 || !std::equal(request.begin(), request.end(), reply) ||
        (reply[request.size()] | reply[request.size() + 1] << 8) != kUsbWord)
        throw std::runtime_error("the raw exchange got no matching reply");
}

// FT_Write of the request and FT_Read of its reply on interface A.
class RawD2xx {
public:
    explicit RawD2xx(const std::string& serial) : mLib(VendorLibrary("libftd2xx.so")), mRequest(WordReadRequest()) {
        namespace d2 = ftdi::d2xx;
        mWrite = VendorCall<d2::WriteFn>(mLib, "FT_Write");
        mRead = VendorCall<d2::ReadFn>(mLib, "FT_Read");
        mClose = VendorCall<ftdi::CloseFn>(mLib, "FT_Close");
        std::string name = serial + "A";
        if (VendorCall<d2::OpenExFn>(mLib, "FT_OpenEx")(name.data(), ftdi::FT_OPEN_BY_SERIAL_NUMBER, &mHandle) != 0 ||
            VendorCall<d2::SetTimeoutsFn>(mLib, "FT_SetTimeouts")(mHandle, 50, 50) != 0)
            throw std::runtime_error("FT_OpenEx of the raw USB 2 box failed");
    }
    ~RawD2xx() {
        mClose(mHandle);
        dlclose(mLib);
    }
    void Exchange() {
        ftdi::DWORD done = 0;
        uint8_t reply[16];
        if (mWrite(mHandle, mRequest.data(), static_cast<ftdi::DWORD>(mRequest.size()), &done) != 0 ||
            mRead(mHandle, reply, static_cast<ftdi::DWORD>(mRequest.size() + 2), &done) != 0)
            throw std::runtime_error("raw FT_Write + FT_Read failed");
        CheckReply(mRequest, reply, done);
    }

private:
    void* mLib;
    std::vector<uint8_t> mRequest;
    ftdi::FT_HANDLE mHandle = nullptr;
    ftdi::d2xx::WriteFn* mWrite;
    ftdi::d2xx::ReadFn* mRead;
    ftdi::CloseFn* mClose;
};

// FT_WritePipe of the request on pipe 0x02, FT_ReadPipeEx of the reply from FIFO 0.
class RawD3xx {
public:
    explicit RawD3xx(const std::string& serial) : mLib(VendorLibrary("libftd3xx.so")), mRequest(WordReadRequest()) {
        namespace d3 = ftdi::d3xx;
        mWrite = VendorCall<d3::WritePipeFn>(mLib, "FT_WritePipe");
        mRead = VendorCall<d3::ReadPipeExFn>(mLib, "FT_ReadPipeEx");
        mClose = VendorCall<ftdi::CloseFn>(mLib, "FT_Close");
        std::string name = serial;
        if (VendorCall<d3::CreateFn>(mLib, "FT_Create")(name.data(), ftdi::FT_OPEN_BY_SERIAL_NUMBER, &mHandle) != 0 ||
            VendorCall<d3::SetPipeTimeoutFn>(mLib, "FT_SetPipeTimeout")(mHandle, kReplyPipe, 50) != 0)
            throw std::runtime_error("FT_Create of the raw USB 3 box failed");
    }
    ~RawD3xx() {
        mClose(mHandle);
        dlclose(mLib);
    }
    void Exchange() {
        ftdi::ULONG done = 0;
        uint8_t reply[16];
        // A reply comes padded to 4 bytes.
        if (mWrite(mHandle, kRequestPipe, mRequest.data(), static_cast<ftdi::ULONG>(mRequest.size()), &done,
                   nullptr) != 0 ||
            mRead(mHandle, 0, reply, static_cast<ftdi::ULONG>((mRequest.size() + 2 + 3) & ~size_t{3}), &done, 0) != 0)
            throw std::runtime_error("raw FT_WritePipe + FT_ReadPipeEx failed");
        CheckReply(mRequest, reply, done);
    }

private:
    static constexpr uint8_t kRequestPipe = 0x02;
    static constexpr uint8_t kReplyPipe = 0x82;
    void* mLib;
    std::vector<uint8_t> mRequest;
    ftdi::FT_HANDLE mHandle = nullptr;
    ftdi::d3xx::WritePipeFn* mWrite;
    ftdi::d3xx::ReadPipeExFn* mRead;
    ftdi::CloseFn* mClose;
};

// (g) on one link: the library's word read through `device` against `raw`.
template <typename Raw>
bool UsbWordReads(const char* link, int device, Raw& raw, int rounds) {
    if (!Open(device, kModule, kSlot)) return false;
    int wrong = 0;
    std::vector<double> rawUs, wordUs;
    Interleaved(rounds, [&] { raw.Exchange(); },
                [&] { wrong += b2drmReadWordFromDpr(kUsbWordOffset, "bench", kSlot) != kUsbWord; }, rawUs, wordUs);
    b2drmReleaseRemoteAccessToDevice(device, kModule, kSlot);
    if (wrong) {
        std::fprintf(stderr, "%s: %d of %zu library word reads failed\n", link, wrong, wordUs.size());
        return false;
    }
    const Stats rawWord = Summarise(rawUs, 2), word = Summarise(wordUs, 2);
    const std::string rawName = std::string("(g) ") + link + " raw vendor calls";
    const std::string wordName = std::string("(g) ") + link + " b2drmReadWordFromDpr";
    Print(rawName.c_str(), rawWord);
    Print(wordName.c_str(), word);
    std::printf("(g) %s library/raw p50 latency ratio  %.2f\n", link, word.p50Us / rawWord.p50Us);
    return true;
}

// (g): the box attached twice on each bridge, once for the library (listed in
// the registry) and once for the raw calls.
bool UsbReads(vhlsim::BoxCore& box, int rounds) {
    namespace usb = vhlsim::usb;
    box.writeWord(kModule, kUsbWordOffset, kUsbWord);
    usb::Usb2Listing usb2, usb2Raw;
    usb2.serial = kUsb2Serial;
    usb2Raw.serial = std::string(kUsb2Serial) + kRawSuffix;
    usb::Usb3Listing usb3, usb3Raw;
    usb3.serial = kUsb3Serial;
    usb3Raw.serial = std::string(kUsb3Serial) + kRawSuffix;
    const std::unique_ptr<usb::AttachedBox> boxes[] = {usb::AttachUsb2Box(box, usb2), usb::AttachUsb2Box(box, usb2Raw),
                                                       usb::AttachUsb3Box(box, usb3), usb::AttachUsb3Box(box, usb3Raw)};
    std::printf("%d single-word rounds per USB link, in %d alternating blocks\n", rounds, kInterleavedBlocks);
    try {
        RawD2xx raw2(usb2Raw.serial);
        RawD3xx raw3(usb3Raw.serial);
        return UsbWordReads("USB 2", kUsb2Device, raw2, rounds) && UsbWordReads("USB 3", kUsb3Device, raw3, rounds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "USB word reads: %s\n", e.what());
        return false;
    }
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
    const vhlsim::usb::Usb2Listing usb2;
    const vhlsim::usb::Usb3Listing usb3;
    out << "[DEV" << kUsb2Device << "]\nIsRemote=1\nConnectType=USB\nDeviceType=" << usb2.model
        << "\nVendorID=0403\nProductID=6010\nSerial_Number=" << kUsb2Serial << "\n";
    out << "[DEV" << kUsb3Device << "]\nIsRemote=1\nConnectType=USB3XX\nDeviceType=" << usb3.model
        << "\nVendorID=0403\nProductID=601F\nSerial_Number=" << kUsb3Serial << "\n";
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
    ok = UsbReads(box, rounds) && ok;
    StaleReplies(box, staleFaults);
    zelUdp.stop();
    zelBox->plugModel(0, nullptr);
    return ok ? 0 : 1;
}
