/*
 * Simulates the card's kernel driver inside the process, so code calling through the kernel port
 * runs against boards read from a text description. The text becomes a SimDescription, and each
 * described board gets a Board whose banks lie in one shared memfd. Install publishes the driver,
 * and SimPort forwards device calls to it. Those calls use eventfds as descriptors and map the
 * memfd, while block transfers also call the models attached to banks. Models raise interrupts,
 * which wake polls and waiting ioctls. One mutex guards descriptors, positions, pending flags,
 * injected errors and the log. StartUpHook does the whole set-up from an environment variable.
 */
#include "SimKernelDriver.h"

#include "deviceio.h"
#include "deviceio_port.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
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

// Rounds up to a multiple of 4096: 1 gives 4096, 4096 stays 4096 and 4097 gives 8192. Zero stays
// zero.
uint64_t WholePages(uint64_t length) { return (length + kPageMask) & ~kPageMask; }

// ---------------------------------------------------------------- description

// Bank addresses take all 64 bits.
static_assert(sizeof(unsigned long) >= sizeof(uint64_t), "ParseNumber must read 64-bit numbers");

// Takes the next word of the line and parses it with max as the limit passed to ParseNumber. The
// line number goes into the exception text, so callers can narrow the result to the field's type
// once their max matches that type.
uint64_t Number(std::istringstream& in, const std::string& what, int line, uint64_t max) {
    std::string token;
    if (!(in >> token)) throw std::runtime_error("line " + std::to_string(line) + ": " + what + " missing");
    unsigned long v = 0;
    if (!ParseNumber(token, max, v))
        throw std::runtime_error("line " + std::to_string(line) + ": bad " + what + " '" + token + "'");
    return v;
}

}  // namespace

// Reads one keyword per line; every keyword but "device" applies to the board of the latest
// "device" line. For example "bank 4 8192 256" sets address 8192 and length 256 in bank 4 of that
// board. Repeating a single-valued keyword overwrites the earlier value, while wires accumulate.
// Two boards with the same number pass here and are refused by the driver's constructor.
SimDescription ParseSimDescription(const std::string& text) {
    SimDescription d;
    std::istringstream lines(text);
    std::string raw;
    for (int line = 1; std::getline(lines, raw); ++line) {
        // Without a '#', find returns npos and substr keeps the whole line. Blank and comment-only
        // lines then yield no keyword and are skipped, but they still count in the line numbers.
        std::istringstream in(raw.substr(0, raw.find('#')));
        std::string key;
        if (!(in >> key)) continue;
        // Throws and so never returns, which lets the code after a failed check rely on the
        // condition it tested.
        auto fail = [line](const std::string& why) {
            throw std::runtime_error("line " + std::to_string(line) + ": " + why);
        };
        if (key == "device") {
            SimBoard b;
            b.device = static_cast<int>(Number(in, "device number", line, kSimDevices - 1));
            d.boards.push_back(b);
        } else {
            if (d.boards.empty()) fail("'" + key + "' before the first 'device'");
            // The reference stays valid for the rest of this line, since boards are added only in
            // the "device" branch.
            SimBoard& b = d.boards.back();
            if (key == "signature") {
                b.carrier.boardSigId = static_cast<uint16_t>(Number(in, "signature", line, 0xFFFF));
            } else if (key == "boardtype") {
                b.carrier.boardType = static_cast<uint16_t>(Number(in, "board type", line, 0xFFFF));
            } else if (key == "module") {
                // The limit is the last index of the array, so the position can be used as an
                // index without another check.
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
            } else if (key == "irig") {
                std::string what;
                in >> what;
                if (what == "generator") b.carrier.irigGenerator = true;
                else if (what == "loopback") b.carrier.irigLoopBack = true;
                else if (what == "source") {
                    // The time is built in a local and stored after all four numbers have parsed,
                    // so irigSource is never half filled.
                    IrigCodeTime t;
                    t.day = static_cast<uint16_t>(Number(in, "IRIG day", line, 366));
                    t.hours = static_cast<uint16_t>(Number(in, "IRIG hours", line, 23));
                    t.minutes = static_cast<uint16_t>(Number(in, "IRIG minutes", line, 59));
                    t.seconds = static_cast<uint16_t>(Number(in, "IRIG seconds", line, 59));
                    b.carrier.irigSource = t;
                } else fail("irig generator, irig loopback or irig source D H M S expected");
            } else if (key == "firmware") {
                const size_t pos = Number(in, "module position", line, kSimPositions - 1);
                std::string kind;
                if (!(in >> kind) || !ParseModuleKind(kind, b.firmware.modules[pos]))
                    fail("firmware kind 429, discrete or empty expected");
            } else if (key == "wire429" || key == "wire-discrete") {
                // Both wire keywords share one parser and differ in the channel limit and in the
                // list that receives the wire.
                const bool is429 = key == "wire429";
                std::string text;
                Wire w;
                if (!(in >> text) || !ParseWire(text, kSimPositions, is429 ? kArinc429WireChannels : kDiscreteWireChannels, w))
                    fail("wire P.C:Q.D expected");
                (is429 ? b.firmware.arinc429Wires : b.firmware.discreteWires).push_back(w);
            } else {
                fail("unknown keyword '" + key + "'");
            }
        }
        // Leftover words are an error rather than being ignored: "irq 5 6" fails with "unexpected
        // '6'".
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
    // Device and inode identify the memfd in /proc/self/maps. MappedBanks and munmap use them to
    // tell which board a mapping belongs to.
    dev_t fileDevice = 0;
    ino_t fileInode = 0;
    uint8_t* view = nullptr;  // the device's own mapping of the whole memfd
    uint64_t viewSize = 0;
    // Start and size of each bank's page-aligned region in the memfd. Regions follow one another
    // in bank order; banks of length zero take no space and keep 0 in both arrays.
    std::array<uint64_t, kSimBanks> regionOffset{};
    std::array<uint64_t, kSimBanks> regionSize{};
    std::unique_ptr<CarrierModel> carrier;

    // A flag per bank, set by RaiseInterrupt and cleared by a wait that takes the interrupt.
    // Several interrupts before a wait merge into one flag, while the two counters below still
    // count each of them.
    std::array<bool, kSimBanks> pending{};
    std::array<uint32_t, kSimBanks> bankCount{};
    uint32_t deviceCount = 0;
    // Models are not owned here, so whoever attaches one keeps it alive while calls can reach it.
    // A null entry means plain memory.
    std::array<FirmwareModel*, kSimBanks> models{};
    // Largest number of bytes one read or write moves; the initial value sets no limit.
    size_t transferLimit = SIZE_MAX;

    // Checks the banks, lays out their regions, creates and maps the memfd, then builds the
    // carrier model on the mapped registers. The layout must come first because viewSize sets the
    // size of the file.
    explicit Board(const SimBoard& b) : description(b) {
        const auto& banks = description.banks;
        // The carrier model is built on this bank, so it must be large enough for the register
        // structure. The check also keeps viewSize above zero, which mmap requires.
        if (banks[GLOBALREG_BANK].length < sizeof(t_globalRegsTarn))
            throw std::runtime_error("device " + std::to_string(b.device) + ": bank 4 must hold the global registers");
        for (int i = 0; i < kSimBanks; ++i) {
            if (!banks[i].length) continue;
            uint64_t first = banks[i].physAddress & ~kPageMask;
            uint64_t end = banks[i].physAddress + banks[i].length;
            // The 64-bit sum of address and length wrapped to a smaller value, which would make
            // the overlap test below meaningless.
            if (end < banks[i].physAddress) throw std::runtime_error("bank " + std::to_string(i) + " wraps around");
            // No two banks may touch the same page, because mmap picks a bank by its page address
            // alone. Banks at 0x1000 and 0x1800, each 0x800 long, do not overlap but both use page
            // 0x1000, so they are refused.
            for (int j = 0; j < i; ++j) {
                if (!banks[j].length) continue;
                uint64_t jFirst = banks[j].physAddress & ~kPageMask;
                uint64_t jEnd = WholePages(banks[j].physAddress + banks[j].length);
                if (first < jEnd && jFirst < WholePages(end))
                    throw std::runtime_error("device " + std::to_string(b.device) + ": banks " + std::to_string(j) +
                                             " and " + std::to_string(i) + " share pages");
            }
            regionOffset[i] = viewSize;
            // The in-page offset counts towards the size: address 0x10000100 with length 0x1000
            // needs 0x1100 bytes, so two pages, although the length alone would fit in one.
            regionSize[i] = WholePages((banks[i].physAddress & kPageMask) + banks[i].length);
            viewSize += regionSize[i];
        }
        std::string name = "vhlsim-dev" + std::to_string(b.device);
        memfd = ::memfd_create(name.c_str(), MFD_CLOEXEC);
        struct stat st;
        void* v = MAP_FAILED;
        // The file has to be given its size before it is mapped, since touching pages beyond its
        // end raises SIGBUS. If any step fails, v remains MAP_FAILED and st is not read.
        if (memfd >= 0 && ::ftruncate(memfd, static_cast<off_t>(viewSize)) == 0 && ::fstat(memfd, &st) == 0)
            v = ::mmap(nullptr, viewSize, PROT_READ | PROT_WRITE, MAP_SHARED, memfd, 0);
        if (v == MAP_FAILED) {
            // The destructor does not run for an object whose constructor throws, so the
            // descriptor is closed here.
            if (memfd >= 0) ::close(memfd);
            throw std::runtime_error("no shared memory for device " + std::to_string(b.device));
        }
        fileDevice = st.st_dev;
        fileInode = st.st_ino;
        view = static_cast<uint8_t*>(v);
        carrier = std::make_unique<CarrierModel>(bank(GLOBALREG_BANK), banks[GLOBALREG_BANK].length, b.carrier);
    }
    ~Board() {
        // The carrier was given a pointer into the view, so it goes before the memory is unmapped.
        carrier.reset();
        if (view) ::munmap(view, viewSize);
        if (memfd >= 0) ::close(memfd);
    }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Address of the bank's first byte in the driver's own mapping. For address 0x10000100 that is
    // 0x100 bytes into the region. The bank must have a non-zero length.
    uint8_t* bank(int i) const {
        return view + regionOffset[i] + (description.banks[i].physAddress & kPageMask);
    }
    bool anyPending() const { return std::find(pending.begin(), pending.end(), true) != pending.end(); }

    // Bank holding [cardOffset, cardOffset + length), offsets counted from
    // the start of bank 0 as the block transfers count them; -1 when none.
    int bankAtCardOffset(uint64_t cardOffset, uint64_t length) const {
        const auto& banks = description.banks;
        if (!banks[0].length) return -1;
        for (int i = 0; i < kSimBanks; ++i) {
            // Offsets are differences of the low 32 address bits, so with bank 0 at 0xF0000000 a
            // bank at 0xF0100000 starts at 0x100000. Without a bank 0 there is no origin, hence
            // the early return.
            uint32_t start = static_cast<uint32_t>(banks[i].physAddress) - static_cast<uint32_t>(banks[0].physAddress);
            // Compares against what is left of the bank instead of adding offset and length. The
            // earlier conditions keep both subtractions from going below zero.
            if (banks[i].length && cardOffset >= start && cardOffset - start <= banks[i].length &&
                length <= banks[i].length - (cardOffset - start))
                return i;
        }
        return -1;
    }
    uint32_t cardOffsetOf(int bank) const {
        return static_cast<uint32_t>(description.banks[bank].physAddress) -
               static_cast<uint32_t>(description.banks[0].physAddress);
    }

    // Bank whose region holds this memfd offset, or -1.
    int bankAtOffset(uint64_t offset) const {
        // Tests the whole region, so an offset in the padding before or after the bank's own bytes
        // also yields that bank.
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

// Parses lines such as "start-end perms offset major:minor inode path", leaving the path unread.
// Numbers are hexadecimal except the inode, and a line counts only if all seven fields convert.
std::vector<MapRegion> ProcessMappings() {
    std::vector<MapRegion> out;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long start, end, offset, inode;
        unsigned major, minor;
        // Seven characters plus the terminator, matching the %7s width below.
        char perms[8];
        if (std::sscanf(line.c_str(), "%lx-%lx %7s %lx %x:%x %lu", &start, &end, perms, &offset, &major, &minor,
                        &inode) == 7)
            out.push_back({start, end, offset, makedev(major, minor), inode});
    }
    return out;
}

// Serialises Install and Uninstall. The port entries use gDriver without it, so the driver may be
// replaced or removed only while no port call is in progress.
std::mutex gInstallMutex;
std::unique_ptr<SimKernelDriver> gDriver;
bool gInstalledAtStartUp = false;  // by VHL_SIM_BOARDS; stays for the program's life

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
    static int64_t Lseek64(int fd, int64_t offset, int whence) { return gDriver->lseek64(fd, offset, whence); }
    static ssize_t Read(int fd, void* buf, size_t count) {
        return gDriver->transfer(SimCall::Read, fd, static_cast<uint8_t*>(buf), count);
    }
    static ssize_t Write(int fd, const void* buf, size_t count) {
        // A write only reads the caller's buffer.
        return gDriver->transfer(SimCall::Write, fd, static_cast<uint8_t*>(const_cast<void*>(buf)), count);
    }

    static const t_KernelPort kTable;
};

// The initialisers are positional, so their order must follow the fields of t_KernelPort.
const t_KernelPort SimPort::kTable = {Open, Close, Ioctl, Mmap, Munmap, Poll, Lseek64, Read, Write};

// Replaces the driver and returns a reference that lasts until the next Install or Uninstall.
// Installing is refused once the start-up boards are in place, since their rigs and timers refer
// to that driver.
SimKernelDriver& SimKernelDriver::Install(const SimDescription& description) {
    std::lock_guard<std::mutex> lock(gInstallMutex);
    if (gInstalledAtStartUp) throw std::runtime_error("the boards of VHL_SIM_BOARDS are installed already");
    // The new driver is fully built before the old one is destroyed, so a description that throws
    // leaves the previous driver installed.
    gDriver.reset(new SimKernelDriver(description));
    DevioSetKernelPort(&SimPort::kTable);
    return *gDriver;
}

void SimKernelDriver::Uninstall() {
    std::lock_guard<std::mutex> lock(gInstallMutex);
    // The port is withdrawn before the driver it forwards to is destroyed.
    DevioSetKernelPort(nullptr);
    gDriver.reset();
}

// Creates the boards and attaches each carrier to the global register bank, so block transfers
// there reach its hooks and its interrupts count for that bank. The set of boards does not change
// afterwards in this file, which is why lookups in it can run without the lock.
SimKernelDriver::SimKernelDriver(const SimDescription& description) {
    for (const SimBoard& b : description.boards) {
        if (b.device < 0 || b.device >= kSimDevices) throw std::runtime_error("device number out of range");
        if (mBoards.count(b.device)) throw std::runtime_error("device " + std::to_string(b.device) + " described twice");
        mBoards[b.device] = std::make_unique<Board>(b);
        AttachModel(b.device, GLOBALREG_BANK, *mBoards[b.device]->carrier);
    }
}

SimKernelDriver::~SimKernelDriver() {
    // Closes the eventfds the client left open; mappings the client made stay until it unmaps
    // them.
    for (const auto& d : mDescriptors) ::close(d.first);
}

SimKernelDriver::Board& SimKernelDriver::board(int device) const {
    auto it = mBoards.find(device);
    if (it == mBoards.end()) throw std::out_of_range("no simulated device " + std::to_string(device));
    return *it->second;
}

// Returns the bank in the driver's own mapping, valid as long as the driver. Data written here
// shows up in clients' shared mappings, because both map the same memfd.
uint8_t* SimKernelDriver::Bank(int device, int bank) {
    Board& b = board(device);
    if (bank < 0 || bank >= kSimBanks || !b.description.banks[bank].length)
        throw std::out_of_range("device " + std::to_string(device) + " has no bank " + std::to_string(bank));
    return b.bank(bank);
}

CarrierModel& SimKernelDriver::Carrier(int device) { return *board(device).carrier; }

// Records the interrupt, then wakes both kinds of waiter: the eventfds serve poll, the condition
// variable serves the ioctl waits. The mutex is not recursive, so this must not be called by a
// thread already holding it; transfer therefore runs the model hooks unlocked.
void SimKernelDriver::RaiseInterrupt(int device, int bank) {
    std::lock_guard<std::mutex> lock(mMutex);
    Board& b = board(device);
    if (bank < 0 || bank >= kSimBanks) throw std::out_of_range("no interrupt bank " + std::to_string(bank));
    b.pending[bank] = true;
    ++b.bankCount[bank];
    ++b.deviceCount;
    signalDescriptors(device, true);
    // Waiters may be waiting for different banks or descriptors, so all wake and test their own
    // condition.
    mInterrupts.notify_all();
}

// Routes the bank's block transfers to the model and ties the model's interrupts to this device
// and bank. Attaching another model to the same bank replaces the earlier one for transfers.
void SimKernelDriver::AttachModel(int device, int bank, FirmwareModel& model) {
    std::lock_guard<std::mutex> lock(mMutex);
    Board& b = board(device);
    if (bank < 0 || bank >= kSimBanks) throw std::out_of_range("no bank " + std::to_string(bank));
    b.models[bank] = &model;
    model.raiseInterrupt = [this, device, bank] { RaiseInterrupt(device, bank); };
}

void SimKernelDriver::LimitTransfers(int device, size_t maxBytes) {
    std::lock_guard<std::mutex> lock(mMutex);
    board(device).transferLimit = maxBytes;
}

// Makes matching calls fail with err until err 0 removes the entry; using it once does not clear
// it. The request matters for ioctl alone and is stored as 0 for other calls, the value they pass
// when looking up.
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

// Counts logged calls, including those that failed. A request of 0 or a negative bank matches
// anything.
size_t SimKernelDriver::Count(int device, SimCall call, unsigned long request, int bank) const {
    std::lock_guard<std::mutex> lock(mMutex);
    size_t n = 0;
    for (const SimLogEntry& e : mLog)
        if (e.device == device && e.call == call && (!request || e.request == request) && (bank < 0 || e.bank == bank))
            ++n;
    return n;
}

// Asks the kernel what is really mapped instead of keeping a tally. Bit n stands for bank n, so
// banks 0 and 4 give 1 + 16 = 17. The driver's own view is recognised by its start address and
// left out.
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

// Returns -1 for descriptors this driver did not open. The caller holds the lock.
int SimKernelDriver::deviceOf(int fd) const {
    auto it = mDescriptors.find(fd);
    return it == mDescriptors.end() ? -1 : it->second;
}

int SimKernelDriver::injected(int device, SimCall call, unsigned long request) const {
    auto it = mErrors.find(std::make_tuple(device, call, request));
    return it == mErrors.end() ? 0 : it->second;
}

// Returns the new entry so the caller can fill in further fields. The reference holds until the
// next entry is added, so it is used only under the same lock.
SimLogEntry& SimKernelDriver::log(SimCall call, int device, unsigned long request, int bank) {
    mLog.push_back({call, device, request, bank});
    return mLog.back();
}

// Eventfds of the device's descriptors: readable exactly while an interrupt
// of the device is pending.
void SimKernelDriver::signalDescriptors(int device, bool pending) {
    for (const auto& d : mDescriptors) {
        if (d.second != device) continue;
        uint64_t value = 1;
        // Each write adds 1 to the eventfd's counter and a read takes it back to 0 at once, so one
        // read drains any number of interrupts. The descriptors are non-blocking, so draining an
        // empty one does not stall while the lock is held.
        ssize_t done = pending ? ::write(d.first, &value, sizeof value) : ::read(d.first, &value, sizeof value);
        (void)done;  // a drained eventfd answers EAGAIN, which is what is wanted
    }
}

// Clears one bank's flag, or all of them for a negative bank. The eventfds are drained only when
// no bank is pending, so poll keeps reporting interrupts that are still waiting. The flags belong
// to the board, so a wait on one descriptor takes the interrupt from the others too.
void SimKernelDriver::consume(int device, int bank) {
    Board& b = board(device);
    if (bank < 0)
        b.pending.fill(false);
    else
        b.pending[bank] = false;
    if (!b.anyPending()) signalDescriptors(device, false);
}

// Every driver entry below: log, then an injected error, then the work.
// Failures return -1 with errno set, as the system calls do.

int SimKernelDriver::open(const char* path, int) {
    std::lock_guard<std::mutex> lock(mMutex);
    int device = -1;
    int used = 0;
    // %n stores how many characters were read and is not counted in the result. "/dev/vhlcard3"
    // gives 1 with used at 13, the end of the string, whereas "/dev/vhlcard3x" leaves an 'x' there
    // and is refused.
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
    int fd = ::eventfd(board(device).anyPending() ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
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
    // An injected error leaves the descriptor open and registered, so it can still be used or
    // closed later.
    if (int err = injected(device, SimCall::Close, 0)) {
        errno = err;
        return -1;
    }
    // Both entries go before the number is released, as the system may hand the same number out
    // again; a new descriptor then starts at position 0.
    mDescriptors.erase(fd);
    mPositions.erase(fd);
    mInterrupts.notify_all();  // waits on this descriptor end
    return ::close(fd);
}

namespace {

// Waits on the driver's lock until done() holds or the time-out (0: check
// once, negative: none) passes; returns done().
template <typename Done>
bool Await(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int timeout, Done done) {
    if (timeout < 0) {
        cv.wait(lock, done);
        return true;
    }
    // The deadline is fixed once, so early wake-ups do not lengthen the wait, and the steady clock
    // ignores changes of the system time. The lock is released while waiting and held again on
    // return.
    return cv.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout), done);
}

int Fail(int err) {
    errno = err;
    return -1;
}

// Bank argument of the bank requests, for the log.
int BankArgument(unsigned long request, const void* arg) {
    if (!arg) return -1;
    switch (request) {
    case VHL_IOCTL_GET_BANK_INFO:
        return static_cast<int>(static_cast<const VhlBankInfo*>(arg)->dwBank);
    case VHL_IOCTL_GET_CHANNEL_INTERRUPT_COUNT:
        return static_cast<int>(*static_cast<const uint32_t*>(arg));
    case VHL_IOCTL_WAIT_FOR_MODULE_INTERRUPT:
        return static_cast<const VhlIRQRequest*>(arg)->nModule;
    default:
        return -1;
    }
}

// Requests that read or write through arg, for which null gives EFAULT. The plain interrupt wait
// is not among them because it has neither input nor result.
bool TakesArgument(unsigned long request) {
    switch (request) {
    case VHL_IOCTL_GET_BANK_INFO:
    case VHL_IOCTL_GET_INTERRUPT_COUNT:
    case VHL_IOCTL_GET_CHANNEL_INTERRUPT_COUNT:
    case VHL_IOCTL_GET_INTERRUPT_CHANNELS:
    case VHL_IOCTL_GET_IRQ_NUMBER:
    case VHL_IOCTL_WAIT_FOR_MODULE_INTERRUPT:
    case VHL_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS:
    case VHL_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS_OLD:
        return true;
    default:
        return false;
    }
}

int TimeoutArgument(unsigned long request, const void* arg) {
    if (!arg) return 0;
    switch (request) {
    case VHL_IOCTL_WAIT_FOR_MODULE_INTERRUPT:
        return static_cast<const VhlIRQRequest*>(arg)->timeout;
    case VHL_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS:
        return static_cast<const VhlMultipleIRQMultipleDeviceRequest*>(arg)->timeout;
    case VHL_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS_OLD:
        return static_cast<const VhlMultipleIRQMultipleDeviceRequestOld*>(arg)->timeout;
    default:
        return 0;
    }
}

}  // namespace

int SimKernelDriver::ioctl(int fd, unsigned long request, void* arg) {
    std::unique_lock<std::mutex> lock(mMutex);
    int device = deviceOf(fd);
    // Logged before any check, so refused and failing requests appear in the log as well.
    log(SimCall::Ioctl, device, request, BankArgument(request, arg)).timeout = TimeoutArgument(request, arg);
    if (device < 0) return Fail(EBADF);
    if (int err = injected(device, SimCall::Ioctl, request)) return Fail(err);
    Board& b = board(device);
    const SimBoard& d = b.description;
    if (!arg && TakesArgument(request)) return Fail(EFAULT);
    switch (request) {
    case VHL_IOCTL_GET_BANK_INFO: {
        auto* info = static_cast<VhlBankInfo*>(arg);
        if (info->dwBank >= kSimBanks || !d.banks[info->dwBank].length) return Fail(EINVAL);
        info->dwAddress = d.banks[info->dwBank].physAddress;
        info->dwLength = d.banks[info->dwBank].length;
        return 0;
    }
    case VHL_IOCTL_GET_INTERRUPT_CHANNELS:
        *static_cast<uint8_t*>(arg) = d.interruptChannels;
        return 0;
    case VHL_IOCTL_GET_IRQ_NUMBER:
        *static_cast<uint32_t*>(arg) = d.irqNumber;
        return 0;
    case VHL_IOCTL_GET_INTERRUPT_COUNT:
        *static_cast<uint32_t*>(arg) = b.deviceCount;
        return 0;
    // The same word carries the bank number in and the count out. Being unsigned, it needs no
    // check for negative values.
    case VHL_IOCTL_GET_CHANNEL_INTERRUPT_COUNT: {
        auto* word = static_cast<uint32_t*>(arg);
        if (*word >= kSimBanks) return Fail(EINVAL);
        *word = b.bankCount[*word];
        return 0;
    }
    case VHL_IOCTL_CALL_ENDIO:
        return 0;
    case VHL_IOCTL_WAIT_FOR_INTERRUPT:
    case VHL_IOCTL_WAIT_FOR_MODULE_INTERRUPT:
    case VHL_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS:
    case VHL_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS_OLD:
        return waitRequest(lock, fd, device, request, arg);
    default:
        return Fail(ENOTTY);
    }
}

// Called with the lock held; it is released while waiting, so other threads can raise interrupts
// or close descriptors meanwhile.
int SimKernelDriver::waitRequest(std::unique_lock<std::mutex>& lock, int fd, int device, unsigned long request,
                                 void* arg) {
    // The descriptor can be closed during the wait. close then wakes the waiters, and the wait
    // ends with EBADF instead of hanging.
    auto stillOpen = [this, fd] { return mDescriptors.count(fd) != 0; };
    Board& b = board(device);
    switch (request) {
    case VHL_IOCTL_WAIT_FOR_INTERRUPT:
        Await(mInterrupts, lock, -1, [&] { return !stillOpen() || b.anyPending(); });
        if (!stillOpen()) return Fail(EBADF);
        consume(device, -1);
        return 0;
    case VHL_IOCTL_WAIT_FOR_MODULE_INTERRUPT: {
        auto* r = static_cast<VhlIRQRequest*>(arg);
        if (r->nModule < 0 || r->nModule >= kSimBanks) return Fail(EINVAL);
        int bank = r->nModule;
        // A time-out is not a failure: the request returns 0 with timedOut set and no flag
        // cleared. On success only the requested bank is consumed, and other banks stay pending.
        bool interrupted = Await(mInterrupts, lock, r->timeout, [&] { return !stillOpen() || b.pending[bank]; });
        if (!stillOpen()) return Fail(EBADF);
        r->timedOut = !interrupted;
        if (interrupted) consume(device, bank);
        return 0;
    }
    case VHL_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS:
        return multipleWait(lock, fd, *static_cast<VhlMultipleIRQMultipleDeviceRequest*>(arg));
    case VHL_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS_OLD:
        return multipleWait(lock, fd, *static_cast<VhlMultipleIRQMultipleDeviceRequestOld*>(arg));
    default:
        return Fail(ENOTTY);
    }
}

// Pairs may name any described device, whatever the descriptor's.
template <typename Record>
int SimKernelDriver::multipleWait(std::unique_lock<std::mutex>& lock, int fd, Record& r) {
    constexpr int slots = sizeof r.DevModPairs / sizeof r.DevModPairs[0];
    if (r.numpairs < 1 || r.numpairs > slots) return Fail(EINVAL);
    for (int i = 0; i < r.numpairs; ++i) {
        const t_VhlDevModPair& p = r.DevModPairs[i];
        bool bankOk = (p.nModule >= 0 && p.nModule < kSimBanks) || p.nModule == 255;
        if (!mBoards.count(p.nDevice) || !bankOk) return Fail(EINVAL);
    }
    // Bit i stands for pair i, not for a bank. With pairs (0, 2) and (1, 255) and bank 3 of device
    // 1 pending, the result is 2, because 255 accepts any bank of its device.
    auto interrupting = [&] {
        uint32_t bits = 0;
        for (int i = 0; i < r.numpairs; ++i) {
            const t_VhlDevModPair& p = r.DevModPairs[i];
            const Board& b = board(p.nDevice);
            if (p.nModule == 255 ? b.anyPending() : b.pending[p.nModule]) bits |= 1u << i;
        }
        return bits;
    };
    auto stillOpen = [this, fd] { return mDescriptors.count(fd) != 0; };
    Await(mInterrupts, lock, r.timeout, [&] { return !stillOpen() || interrupting() != 0; });
    if (!stillOpen()) return Fail(EBADF);
    // Computed again after the wait under the same lock, so the reported bits match the flags
    // consumed below. If two pairs cover the same bank both bits are set, and consuming it twice
    // does no harm.
    r.modulesInterrupting = interrupting();
    r.timedOut = r.modulesInterrupting == 0;
    for (int i = 0; i < r.numpairs; ++i)
        if (r.modulesInterrupting & (1u << i))
            consume(r.DevModPairs[i].nDevice, r.DevModPairs[i].nModule == 255 ? -1 : r.DevModPairs[i].nModule);
    return 0;
}

void* SimKernelDriver::mmap(void* addr, size_t length, int prot, int flags, int fd, int64_t offset) {
    std::lock_guard<std::mutex> lock(mMutex);
    int device = deviceOf(fd);
    int bank = -1;
    // The offset names a bank by its page-aligned physical address. For a bank at 0x10000100 the
    // caller passes 0x10000000 and adds the 0x100 to the result itself. The search comes first so
    // that the log shows the bank.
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
    // Whole pages may be mapped, not just the bank's own length. A longer mapping would run into
    // the next bank's region.
    if (bank < 0 || length > b.regionSize[bank]) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    // The physical address is swapped for the region's place in the memfd; protection and flags
    // are the caller's own.
    return ::mmap(addr, length, prot, flags, b.memfd, static_cast<off_t>(b.regionOffset[bank]));
}

// There is no descriptor to go by, so the address is looked up in the process's mappings and
// matched to a board by file. An address outside the boards is logged with device and bank -1 and
// still passed to the system.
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
                // The address may lie inside a mapping, so its distance from the start is added to
                // the file offset.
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
        // The log entry and any injected error go by the first descriptor, though the real poll
        // waits on all of them. Polling consumes nothing: a descriptor stays readable until a wait
        // request takes the interrupt.
        int device = nfds ? deviceOf(fds[0].fd) : -1;
        log(SimCall::Poll, device, 0, -1).timeout = timeout;
        if (int err = injected(device, SimCall::Poll, 0)) {
            errno = err;
            return -1;
        }
    }
    // The descriptors are real: waiting happens outside the lock.
    return ::poll(fds, nfds, timeout);
}

int64_t SimKernelDriver::lseek64(int fd, int64_t offset, int whence) {
    std::lock_guard<std::mutex> lock(mMutex);
    int device = deviceOf(fd);
    log(SimCall::Lseek, device, 0, -1).offset = offset;
    if (device < 0) return Fail(EBADF);
    if (int err = injected(device, SimCall::Lseek, 0)) return Fail(err);
    // Only absolute positions are accepted. The upper 32 bits may carry a FIFO code, which
    // transfer checks when the position is used.
    if (whence != SEEK_SET || offset < 0) return Fail(EINVAL);
    mPositions[fd] = offset;
    return offset;
}

// Serves read and write. Everything needed is worked out under the lock, then the bytes are copied
// without it. The position is not advanced, so the next transfer starts at the same place unless
// lseek64 moves it.
ssize_t SimKernelDriver::transfer(SimCall call, int fd, uint8_t* buffer, size_t count) {
    FirmwareModel* model = nullptr;
    uint8_t* at = nullptr;
    uint32_t inBank = 0;
    size_t width = 0;  // element of a FIFO code, 0 for a linear copy
    size_t moved = 0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        int device = deviceOf(fd);
        int64_t position = mPositions.count(fd) ? mPositions[fd] : 0;
        SimLogEntry& entry = log(call, device, 0, -1);
        entry.offset = position;
        entry.count = count;
        if (device < 0) return Fail(EBADF);
        if (int err = injected(device, call, 0)) return Fail(err);
        const Board& b = board(device);
        // The upper half of the position is the element width and the lower half the card offset:
        // 0x200000100 means 2-byte elements at offset 0x100, while 0x100 is a linear copy.
        uint64_t code = static_cast<uint64_t>(position) >> 32;
        uint64_t cardOffset = static_cast<uint64_t>(position) & 0xFFFFFFFFu;
        if (code != 0 && code != 2 && code != 4 && code != 8) return Fail(EINVAL);
        width = static_cast<size_t>(code);
        if (width && count % width) return Fail(EINVAL);
        // FIFO elements all go through one address, so one element has to fit in the bank; a
        // linear copy needs room for the full count.
        int bank = b.bankAtCardOffset(cardOffset, width ? width : count);
        if (bank < 0) return Fail(EINVAL);
        entry.bank = bank;
        model = b.models[bank];
        inBank = static_cast<uint32_t>(cardOffset - b.cardOffsetOf(bank));
        at = b.bank(bank) + inBank;
        moved = std::min(count, b.transferLimit);
        // A limited FIFO transfer is cut to whole elements: 10 bytes of width 2 under a limit of 7
        // move 6. The caller sees the shorter count as the result.
        if (width) moved -= moved % width;
    }
    // The copy runs outside the lock, as the library's own mapped accesses do,
    // so a model's hooks may raise interrupts.
    size_t step = width ? width : moved;
    for (size_t done = 0; done < moved; done += step) {
        if (call == SimCall::Read) {
            // The model is told before a read, so it can put the value in place, and after a
            // write, so it finds the new data. In a FIFO transfer this happens for each element,
            // at the same address.
            if (model) model->onRead(inBank, static_cast<uint32_t>(step));
            std::memcpy(buffer + done, at, step);
        } else {
            std::memcpy(at, buffer + done, step);
            if (model) model->onWrite(inBank, static_cast<uint32_t>(step));
        }
        if (!width) break;
    }
    return static_cast<ssize_t>(moved);
}

namespace {

// Programs linking this object library run against the simulated boards
// that VHL_SIM_BOARDS names, with the firmware the description gives running
// beside them until the program ends.
struct StartUpHook {
    StartUpHook() {
        const char* path = std::getenv("VHL_SIM_BOARDS");
        // With the variable unset or empty nothing is installed, and the program may call Install
        // itself.
        if (!path || !*path) return;
        try {
            const SimDescription d = LoadSimDescription(path);
            SimKernelDriver& driver = SimKernelDriver::Install(d);
            // Set after Install, which would otherwise refuse this very call; from here on it
            // keeps other boards from replacing these.
            gInstalledAtStartUp = true;
            // The carriers' timers and IRIG registers move on their own time too.
            carriers = std::make_unique<ModelStepper>();
            for (const SimBoard& b : d.boards) {
                carriers->add(&driver.Carrier(b.device));
                const int device = b.device;
                // The first callback gives the rig the memory and length of a position's bank and
                // throws if the description lacks that bank. The second attaches the model running
                // there, so its interrupts and block transfers go through the driver.
                rigs.push_back(std::make_unique<ModuleRig>(
                    b.firmware,
                    [&driver, &b, device](int p) {
                        const int bank = SimBankOfPosition(p);
                        if (!b.banks[bank].length)
                            throw std::runtime_error("device " + std::to_string(device) + ": firmware of position " +
                                                     std::to_string(p) + " wants bank " + std::to_string(bank));
                        return std::make_pair(driver.Bank(device, bank), size_t{b.banks[bank].length});
                    },
                    [&driver, device](int p, FirmwareModel* m) {
                        if (m) driver.AttachModel(device, SimBankOfPosition(p), *m);
                    },
                    true));
            }
        } catch (const std::exception& e) {
            // An exception leaving the constructor of a static object would end in std::terminate.
            // Catching it here prints the reason and exits with status 2.
            std::fprintf(stderr, "vhlsim: VHL_SIM_BOARDS: %s\n", e.what());
            std::exit(2);
        }
    }
    // Stopped before the driver goes at exit: defined after it.
    std::vector<std::unique_ptr<ModuleRig>> rigs;
    // Members are destroyed in reverse order, so the carriers' stepper goes before the rigs.
    std::unique_ptr<ModelStepper> carriers;
};

// Its constructor does the set-up during static initialisation. It has to stay below gDriver,
// since objects of one source file are constructed in order of definition and destroyed in
// reverse.
const StartUpHook gStartUpHook;

}  // namespace

}  // namespace vhlsim
