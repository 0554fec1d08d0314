#include "SimKernelDriver.h"

#include "deviceio.h"
#include "deviceio_port.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vhlsim {

namespace {

constexpr uint64_t kPageMask = 4095;

uint64_t WholePages(uint64_t length) { return (length + kPageMask) & ~kPageMask; }

// ---------------------------------------------------------------- description

uint64_t Number(std::istringstream& in, const std::string& what, int line, uint64_t max) {
    std::string token;
    if (!(in >> token)) throw std::runtime_error("line " + std::to_string(line) + ": " + what + " missing");
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(token.c_str(), &end, 0);
    if (errno || *end || token[0] == '-' || v > max)
        throw std::runtime_error("line " + std::to_string(line) + ": bad " + what + " '" + token + "'");
    return v;
}

}  // namespace

SimDescription ParseSimDescription(const std::string& text) {
    SimDescription d;
    std::istringstream lines(text);
    std::string raw;
    for (int line = 1; std::getline(lines, raw); ++line) {
        std::istringstream in(raw.substr(0, raw.find('#')));
        std::string key;
        if (!(in >> key)) continue;
        auto fail = [line](const std::string& why) {
            throw std::runtime_error("line " + std::to_string(line) + ": " + why);
        };
        if (key == "device") {
            SimBoard b;
            b.device = static_cast<int>(Number(in, "device number", line, kSimDevices - 1));
            d.boards.push_back(b);
        } else {
            if (d.boards.empty()) fail("'" + key + "' before the first 'device'");
            SimBoard& b = d.boards.back();
            if (key == "signature") {
                b.carrier.boardSigId = static_cast<uint16_t>(Number(in, "signature", line, 0xFFFF));
            } else if (key == "boardtype") {
                b.carrier.boardType = static_cast<uint16_t>(Number(in, "board type", line, 0xFFFF));
            } else if (key == "module") {
                size_t pos = Number(in, "module position", line, b.carrier.moduleInfo.size() - 1);
                b.carrier.moduleInfo[pos] = static_cast<uint16_t>(Number(in, "module information word", line, 0xFFFF));
            } else if (key == "bank") {
                size_t bank = Number(in, "bank number", line, kSimBanks - 1);
                b.banks[bank].physAddress = Number(in, "physical address", line, UINT64_MAX);
                b.banks[bank].length = static_cast<uint32_t>(Number(in, "bank length", line, UINT32_MAX));
            } else if (key == "irq") {
                b.irqNumber = static_cast<uint32_t>(Number(in, "IRQ number", line, UINT32_MAX));
            } else if (key == "intchannels") {
                b.interruptChannels = static_cast<uint8_t>(Number(in, "interrupt channels", line, 0xFF));
            } else if (key == "commoptions") {
                b.carrier.commOptions = static_cast<uint32_t>(Number(in, "CommOptions", line, UINT32_MAX));
            } else if (key == "options") {
                b.carrier.optionsReg = static_cast<uint16_t>(Number(in, "OptionsReg", line, 0xFFFF));
            } else {
                fail("unknown keyword '" + key + "'");
            }
        }
        std::string extra;
        if (in >> extra) fail("unexpected '" + extra + "'");
    }
    return d;
}

SimDescription LoadSimDescription(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    try {
        return ParseSimDescription(text.str());
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

// ---------------------------------------------------------------- boards

// One board: all its banks in one memfd, each bank in whole pages of its own
// at the same in-page offset as its physical address.
struct SimKernelDriver::Board {
    SimBoard description;
    int memfd = -1;
    dev_t fileDevice = 0;
    ino_t fileInode = 0;
    uint8_t* view = nullptr;  // the device's own mapping of the whole memfd
    uint64_t viewSize = 0;
    std::array<uint64_t, kSimBanks> regionOffset{};
    std::array<uint64_t, kSimBanks> regionSize{};
    std::unique_ptr<CarrierModel> carrier;

    explicit Board(const SimBoard& b) : description(b) {
        const auto& banks = description.banks;
        if (banks[GLOBALREG_BANK].length < sizeof(t_globalRegsTarn))
            throw std::runtime_error("device " + std::to_string(b.device) + ": bank 4 must hold the global registers");
        for (int i = 0; i < kSimBanks; ++i) {
            if (!banks[i].length) continue;
            uint64_t first = banks[i].physAddress & ~kPageMask;
            uint64_t end = banks[i].physAddress + banks[i].length;
            if (end < banks[i].physAddress) throw std::runtime_error("bank " + std::to_string(i) + " wraps around");
            for (int j = 0; j < i; ++j) {
                if (!banks[j].length) continue;
                uint64_t jFirst = banks[j].physAddress & ~kPageMask;
                uint64_t jEnd = WholePages(banks[j].physAddress + banks[j].length);
                if (first < jEnd && jFirst < WholePages(end))
                    throw std::runtime_error("device " + std::to_string(b.device) + ": banks " + std::to_string(j) +
                                             " and " + std::to_string(i) + " share pages");
            }
            regionOffset[i] = viewSize;
            regionSize[i] = WholePages((banks[i].physAddress & kPageMask) + banks[i].length);
            viewSize += regionSize[i];
        }
        std::string name = "vhlsim-dev" + std::to_string(b.device);
        memfd = ::memfd_create(name.c_str(), MFD_CLOEXEC);
        struct stat st;
        void* v = MAP_FAILED;
        if (memfd >= 0 && ::ftruncate(memfd, static_cast<off_t>(viewSize)) == 0 && ::fstat(memfd, &st) == 0)
            v = ::mmap(nullptr, viewSize, PROT_READ | PROT_WRITE, MAP_SHARED, memfd, 0);
        if (v == MAP_FAILED) {
            if (memfd >= 0) ::close(memfd);
            throw std::runtime_error("no shared memory for device " + std::to_string(b.device));
        }
        fileDevice = st.st_dev;
        fileInode = st.st_ino;
        view = static_cast<uint8_t*>(v);
        carrier = std::make_unique<CarrierModel>(bank(GLOBALREG_BANK), banks[GLOBALREG_BANK].length, b.carrier);
    }
    ~Board() {
        carrier.reset();
        if (view) ::munmap(view, viewSize);
        if (memfd >= 0) ::close(memfd);
    }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    uint8_t* bank(int i) const {
        return view + regionOffset[i] + (description.banks[i].physAddress & kPageMask);
    }
    // Bank whose region holds this memfd offset, or -1.
    int bankAtOffset(uint64_t offset) const {
        for (int i = 0; i < kSimBanks; ++i)
            if (description.banks[i].length && offset >= regionOffset[i] && offset < regionOffset[i] + regionSize[i])
                return i;
        return -1;
    }
};

namespace {

// A line of /proc/self/maps.
struct MapRegion {
    uintptr_t start;
    uintptr_t end;
    uint64_t offset;
    dev_t device;
    ino_t inode;
};

std::vector<MapRegion> ProcessMappings() {
    std::vector<MapRegion> out;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long start, end, offset, inode;
        unsigned major, minor;
        char perms[8];
        if (std::sscanf(line.c_str(), "%lx-%lx %7s %lx %x:%x %lu", &start, &end, perms, &offset, &major, &minor,
                        &inode) == 7)
            out.push_back({start, end, offset, makedev(major, minor), inode});
    }
    return out;
}

std::mutex gInstallMutex;
std::unique_ptr<SimKernelDriver> gDriver;

}  // namespace

// ---------------------------------------------------------------- the port

// Entries of the kernel port, forwarding to the installed driver.
struct SimPort {
    static int Open(const char* path, int flags) { return gDriver->open(path, flags); }
    static int Close(int fd) { return gDriver->close(fd); }
    static int Ioctl(int fd, unsigned long request, void* arg) { return gDriver->ioctl(fd, request, arg); }
    static void* Mmap(void* addr, size_t length, int prot, int flags, int fd, int64_t offset) {
        return gDriver->mmap(addr, length, prot, flags, fd, offset);
    }
    static int Munmap(void* addr, size_t length) { return gDriver->munmap(addr, length); }
    static int Poll(struct pollfd* fds, nfds_t nfds, int timeout) { return gDriver->poll(fds, nfds, timeout); }
    static int64_t Lseek64(int fd, int64_t, int) { return gDriver->notServed(SimCall::Lseek, fd); }
    static ssize_t Read(int fd, void*, size_t) { return gDriver->notServed(SimCall::Read, fd); }
    static ssize_t Write(int fd, const void*, size_t) { return gDriver->notServed(SimCall::Write, fd); }

    static const t_KernelPort kTable;
};

const t_KernelPort SimPort::kTable = {Open, Close, Ioctl, Mmap, Munmap, Poll, Lseek64, Read, Write};

SimKernelDriver& SimKernelDriver::Install(const SimDescription& description) {
    std::lock_guard<std::mutex> lock(gInstallMutex);
    gDriver.reset(new SimKernelDriver(description));
    DevioSetKernelPort(&SimPort::kTable);
    return *gDriver;
}

void SimKernelDriver::Uninstall() {
    std::lock_guard<std::mutex> lock(gInstallMutex);
    DevioSetKernelPort(nullptr);
    gDriver.reset();
}

SimKernelDriver::SimKernelDriver(const SimDescription& description) {
    for (const SimBoard& b : description.boards) {
        if (b.device < 0 || b.device >= kSimDevices) throw std::runtime_error("device number out of range");
        if (mBoards.count(b.device)) throw std::runtime_error("device " + std::to_string(b.device) + " described twice");
        mBoards[b.device] = std::make_unique<Board>(b);
    }
}

SimKernelDriver::~SimKernelDriver() {
    for (const auto& d : mDescriptors) ::close(d.first);
}

SimKernelDriver::Board& SimKernelDriver::board(int device) const {
    auto it = mBoards.find(device);
    if (it == mBoards.end()) throw std::out_of_range("no simulated device " + std::to_string(device));
    return *it->second;
}

uint8_t* SimKernelDriver::Bank(int device, int bank) {
    Board& b = board(device);
    if (bank < 0 || bank >= kSimBanks || !b.description.banks[bank].length)
        throw std::out_of_range("device " + std::to_string(device) + " has no bank " + std::to_string(bank));
    return b.bank(bank);
}

CarrierModel& SimKernelDriver::Carrier(int device) { return *board(device).carrier; }

void SimKernelDriver::InjectError(int device, SimCall call, int err, unsigned long request) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto key = std::make_tuple(device, call, call == SimCall::Ioctl ? request : 0ul);
    if (err)
        mErrors[key] = err;
    else
        mErrors.erase(key);
}

std::vector<SimLogEntry> SimKernelDriver::Log() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLog;
}

void SimKernelDriver::ClearLog() {
    std::lock_guard<std::mutex> lock(mMutex);
    mLog.clear();
}

size_t SimKernelDriver::Count(int device, SimCall call, unsigned long request, int bank) const {
    std::lock_guard<std::mutex> lock(mMutex);
    size_t n = 0;
    for (const SimLogEntry& e : mLog)
        if (e.device == device && e.call == call && (!request || e.request == request) && (bank < 0 || e.bank == bank))
            ++n;
    return n;
}

unsigned SimKernelDriver::MappedBanks(int device) const {
    const Board& b = board(device);
    uintptr_t viewStart = reinterpret_cast<uintptr_t>(b.view);
    unsigned banks = 0;
    for (const MapRegion& r : ProcessMappings()) {
        if (r.device != b.fileDevice || r.inode != b.fileInode || r.start == viewStart) continue;
        int bank = b.bankAtOffset(r.offset);
        if (bank >= 0) banks |= 1u << bank;
    }
    return banks;
}

int SimKernelDriver::OpenDescriptors(int device) const {
    std::lock_guard<std::mutex> lock(mMutex);
    int n = 0;
    for (const auto& d : mDescriptors) n += d.second == device;
    return n;
}

int SimKernelDriver::deviceOf(int fd) const {
    auto it = mDescriptors.find(fd);
    return it == mDescriptors.end() ? -1 : it->second;
}

int SimKernelDriver::injected(int device, SimCall call, unsigned long request) const {
    auto it = mErrors.find(std::make_tuple(device, call, request));
    return it == mErrors.end() ? 0 : it->second;
}

void SimKernelDriver::log(SimCall call, int device, unsigned long request, int bank) {
    mLog.push_back({call, device, request, bank});
}

// Every driver entry below: log, then an injected error, then the work.
// Failures return -1 with errno set, as the system calls do.

int SimKernelDriver::open(const char* path, int) {
    std::lock_guard<std::mutex> lock(mMutex);
    int device = -1;
    int used = 0;
    if (std::sscanf(path, "/dev/vhlcard%d%n", &device, &used) != 1 || path[used] != '\0') device = -1;
    log(SimCall::Open, device, 0, -1);
    if (!mBoards.count(device)) {
        errno = ENOENT;
        return -1;
    }
    if (int err = injected(device, SimCall::Open, 0)) {
        errno = err;
        return -1;
    }
    // An eventfd: a real descriptor that poll can wait on.
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd >= 0) mDescriptors[fd] = device;
    return fd;
}

int SimKernelDriver::close(int fd) {
    std::lock_guard<std::mutex> lock(mMutex);
    int device = deviceOf(fd);
    log(SimCall::Close, device, 0, -1);
    if (device < 0) {
        errno = EBADF;
        return -1;
    }
    if (int err = injected(device, SimCall::Close, 0)) {
        errno = err;
        return -1;
    }
    mDescriptors.erase(fd);
    return ::close(fd);
}

int SimKernelDriver::ioctl(int fd, unsigned long request, void* arg) {
    std::lock_guard<std::mutex> lock(mMutex);
    int device = deviceOf(fd);
    int bankAsked = request == VHL_IOCTL_GET_BANK_INFO && arg ? static_cast<int>(static_cast<VhlBankInfo*>(arg)->dwBank) : -1;
    log(SimCall::Ioctl, device, request, bankAsked);
    if (device < 0) {
        errno = EBADF;
        return -1;
    }
    if (int err = injected(device, SimCall::Ioctl, request)) {
        errno = err;
        return -1;
    }
    const SimBoard& b = board(device).description;
    switch (request) {
    case VHL_IOCTL_GET_BANK_INFO: {
        if (!arg) break;
        auto* info = static_cast<VhlBankInfo*>(arg);
        if (info->dwBank >= kSimBanks || !b.banks[info->dwBank].length) {
            errno = EINVAL;
            return -1;
        }
        info->dwAddress = b.banks[info->dwBank].physAddress;
        info->dwLength = b.banks[info->dwBank].length;
        return 0;
    }
    case VHL_IOCTL_GET_INTERRUPT_CHANNELS:
        if (!arg) break;
        *static_cast<uint8_t*>(arg) = b.interruptChannels;
        return 0;
    case VHL_IOCTL_GET_IRQ_NUMBER:
        if (!arg) break;
        *static_cast<uint32_t*>(arg) = b.irqNumber;
        return 0;
    default:
        errno = ENOTTY;
        return -1;
    }
    errno = EFAULT;
    return -1;
}

void* SimKernelDriver::mmap(void* addr, size_t length, int prot, int flags, int fd, int64_t offset) {
    std::lock_guard<std::mutex> lock(mMutex);
    int device = deviceOf(fd);
    int bank = -1;
    if (device >= 0) {
        const Board& b = board(device);
        for (int i = 0; i < kSimBanks; ++i)
            if (b.description.banks[i].length &&
                (b.description.banks[i].physAddress & ~kPageMask) == static_cast<uint64_t>(offset))
                bank = i;
    }
    log(SimCall::Mmap, device, 0, bank);
    if (device < 0) {
        errno = EBADF;
        return MAP_FAILED;
    }
    if (int err = injected(device, SimCall::Mmap, 0)) {
        errno = err;
        return MAP_FAILED;
    }
    const Board& b = board(device);
    if (bank < 0 || length > b.regionSize[bank]) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    return ::mmap(addr, length, prot, flags, b.memfd, static_cast<off_t>(b.regionOffset[bank]));
}

int SimKernelDriver::munmap(void* addr, size_t length) {
    std::lock_guard<std::mutex> lock(mMutex);
    int device = -1;
    int bank = -1;
    auto at = reinterpret_cast<uintptr_t>(addr);
    for (const MapRegion& r : ProcessMappings()) {
        if (at < r.start || at >= r.end) continue;
        for (const auto& entry : mBoards)
            if (entry.second->fileDevice == r.device && entry.second->fileInode == r.inode) {
                device = entry.first;
                bank = entry.second->bankAtOffset(r.offset + (at - r.start));
            }
    }
    log(SimCall::Munmap, device, 0, bank);
    if (int err = injected(device, SimCall::Munmap, 0)) {
        errno = err;
        return -1;
    }
    return ::munmap(addr, length);
}

int SimKernelDriver::poll(struct pollfd* fds, nfds_t nfds, int timeout) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        int device = nfds ? deviceOf(fds[0].fd) : -1;
        log(SimCall::Poll, device, 0, -1);
        if (int err = injected(device, SimCall::Poll, 0)) {
            errno = err;
            return -1;
        }
    }
    // The descriptors are real: waiting happens outside the lock.
    return ::poll(fds, nfds, timeout);
}

int SimKernelDriver::notServed(SimCall call, int fd) {
    std::lock_guard<std::mutex> lock(mMutex);
    log(call, deviceOf(fd), 0, -1);
    errno = ENOSYS;
    return -1;
}

namespace {

// Programs linking this object library run against the simulated boards
// that VHL_SIM_BOARDS names.
struct StartUpHook {
    StartUpHook() {
        const char* path = std::getenv("VHL_SIM_BOARDS");
        if (!path || !*path) return;
        try {
            SimKernelDriver::Install(LoadSimDescription(path));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vhlsim: VHL_SIM_BOARDS: %s\n", e.what());
            std::exit(2);
        }
    }
};

const StartUpHook gStartUpHook;

}  // namespace

}  // namespace vhlsim
