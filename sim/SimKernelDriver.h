// The simulated kernel driver of the local carrier boards. It plays the driver
// in-process behind the kernel-device layer's port: device nodes
// "/dev/vhlcard%d" of the described boards, bank information, interrupt
// channels and IRQ number, and bank mappings backed by shared memory, so that
// what the library writes through its bank pointers the firmware models see,
// and the other way round.
//
// Tests install it with SimKernelDriver::Install(description). A program that
// links the vhlsim object library installs it at start-up when the
// environment variable VHL_SIM_BOARDS names a board-description file.
//
// Board-description file: one keyword and its numbers per line, numbers in
// decimal or 0x hex, '#' starts a comment. "device N" (0 to 63) begins a board;
// the other lines describe the last board begun:
//
//   device 0
//   signature 0x9005          # boardSigId
//   boardtype 0xE900          # boardType, 0 when absent
//   module 0 0x04             # position 0..7, module information word
//   bank 0 0xF0000000 0x10000 # bank 0..9, physical address, length in bytes
//   bank 4 0xF0010800 512     # bank 4 (the global registers) is required
//   irq 11                    # IRQ number
//   intchannels 0x0F          # interrupt-channels byte
//   commoptions 1             # box-side CommOptions
//   options 3                 # box-side OptionsReg
//   irig generator            # the board has an IRIG-B generator
//   irig loopback             # its output is cabled to the IRIG-B receiver
//   irig source 100 12 0 0    # or an IRIG-B source (day, hours, minutes, seconds at start) is
//   firmware 0 429            # a model plays position 0..7: 429, discrete or empty
//   wire429 0.4:1.0           # 429 transmit channel 4 of position 0 feeds receive channel 0 of 1
//   wire-discrete 2.5:2.6     # discrete output 5 of position 2 drives input 6 of position 2
//
// A position's firmware runs over the bank of that position (position p < 4
// in bank p, others in bank p + 1), which must be there; programs that
// install the driver from VHL_SIM_BOARDS get the described firmware running
// from a thread of its own, tests build their own models.
//
// Banks are optional apart from bank 4 (at least 512 bytes); a missing bank
// fails its bank-information request with EINVAL. The pages of two banks of
// one board must not overlap.
//
// Served: open, close, the bank-information, interrupt-channels and IRQ
// requests, mmap of a bank (file offset = its physical address rounded down
// to the page) and munmap, poll of the descriptors (eventfds, readable while
// an interrupt of the device is pending), the interrupt counts, the waits and
// block transfers. Other requests fail with ENOTTY.
//
// Interrupts: RaiseInterrupt (or a model attached to a bank, through its
// raiseInterrupt) makes the bank's interrupt pending and counts it for the
// bank and the device; raising again before a wait takes it only counts.
// The blocking device wait takes every pending interrupt of the device, a
// bank wait the bank's, a multiple wait those of the pairs it reports. Wait
// time-outs: 0 checks once, a negative one waits without end. A wait also
// ends (EBADF) when its descriptor is closed.
//
// Block transfers: lseek64 to (repeat code << 32) | offset from the start of
// bank 0, then read or write. Code 0 copies the bank linearly; codes 2, 4 and
// 8 move elements of 2, 4 or 8 bytes through the one register at the offset
// (a read repeats its value, a write leaves the last element there). A
// transfer must lie within one bank (EINVAL otherwise); the position stays
// where lseek64 put it.
#ifndef VHL_SIM_SIMKERNELDRIVER_H
#define VHL_SIM_SIMKERNELDRIVER_H

#include "firmware/CarrierModel.h"
#include "firmware/ModuleRig.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <tuple>
#include <vector>

namespace vhlsim {

constexpr int kSimBanks = 10;
constexpr int kSimDevices = 64;
constexpr int kSimPositions = 8;
// The bank of a module position: the global registers take bank 4.
constexpr int SimBankOfPosition(int position) { return position < 4 ? position : position + 1; }

struct SimBank {
    uint64_t physAddress = 0;
    uint32_t length = 0;  // 0: the board has no such bank
};

struct SimBoard {
    int device = 0;
    CarrierDescription carrier;
    std::array<SimBank, kSimBanks> banks{};
    uint32_t irqNumber = 0;
    uint8_t interruptChannels = 0;
    ModuleRigDescription firmware{std::vector<ModuleKind>(kSimPositions, ModuleKind::Empty), {}, {}};
};


struct SimDescription {
    std::vector<SimBoard> boards;
};

// Parse the description format above; errors throw std::runtime_error naming
// the line.
SimDescription ParseSimDescription(const std::string& text);
SimDescription LoadSimDescription(const std::string& path);

enum class SimCall { Open, Close, Ioctl, Mmap, Munmap, Poll, Lseek, Read, Write };

struct SimLogEntry {
    SimCall call;
    int device;             // -1 when the call named no known device
    unsigned long request;  // ioctl request, else 0
    int bank;               // bank of a bank request (information, count, wait) or mapping, else -1
    int64_t offset = -1;    // lseek64: the offset asked; read, write: the file position
    size_t count = 0;       // read, write: the bytes asked
    int timeout = 0;        // poll and the timed waits: the time-out handed to the driver
};

class SimKernelDriver {
public:
    // Builds the boards and installs the driver as the kernel port, replacing
    // an earlier simulated driver; throws std::runtime_error on a description
    // it cannot serve, or when the boards of VHL_SIM_BOARDS were installed at
    // start-up (their firmware runs on that driver until the program ends).
    static SimKernelDriver& Install(const SimDescription& description);
    // Restores the system calls.
    static void Uninstall();

    ~SimKernelDriver();
    SimKernelDriver(const SimKernelDriver&) = delete;
    SimKernelDriver& operator=(const SimKernelDriver&) = delete;

    // The device's side of a bank: the same memory the library maps.
    uint8_t* Bank(int device, int bank);
    CarrierModel& Carrier(int device);

    // An interrupt of bank 0..9 of the device, from any thread (also from a
    // model's hooks); throws std::out_of_range for an unknown device or a
    // bank outside 0..9.
    void RaiseInterrupt(int device, int bank);
    // Hosts model on the bank: its raiseInterrupt raises the bank, and block
    // transfers of the bank call its onRead and onWrite. The model must
    // outlive the driver or be attached elsewhere first. The carrier model
    // is attached to bank 4.
    void AttachModel(int device, int bank, FirmwareModel& model);
    // Every later block transfer of the device moves at most maxBytes
    // (whole elements for the FIFO codes); SIZE_MAX lifts the limit.
    void LimitTransfers(int device, size_t maxBytes);

    // Makes every later call of that kind on the device fail with err
    // (err 0 clears). For Ioctl, request names the request; for the other
    // calls it is ignored.
    void InjectError(int device, SimCall call, int err, unsigned long request = 0);

    std::vector<SimLogEntry> Log() const;
    void ClearLog();
    // Log entries of one call on one device; request (when not 0) and bank
    // (when not -1) narrow it down.
    size_t Count(int device, SimCall call, unsigned long request = 0, int bank = -1) const;

    // Bit b set when bank b of the device is mapped into the process now,
    // taken from the process's memory map.
    unsigned MappedBanks(int device) const;
    // Descriptors of the device open now.
    int OpenDescriptors(int device) const;

private:
    struct Board;
    explicit SimKernelDriver(const SimDescription& description);

    friend struct SimPort;
    int open(const char* path, int flags);
    int close(int fd);
    int ioctl(int fd, unsigned long request, void* arg);
    void* mmap(void* addr, size_t length, int prot, int flags, int fd, int64_t offset);
    int munmap(void* addr, size_t length);
    int poll(struct pollfd* fds, nfds_t nfds, int timeout);
    int64_t lseek64(int fd, int64_t offset, int whence);
    ssize_t transfer(SimCall call, int fd, uint8_t* buffer, size_t count);

    Board& board(int device) const;
    int deviceOf(int fd) const;
    int injected(int device, SimCall call, unsigned long request) const;
    SimLogEntry& log(SimCall call, int device, unsigned long request, int bank);

    // Interrupt state; all under mMutex.
    int waitRequest(std::unique_lock<std::mutex>& lock, int fd, int device, unsigned long request, void* arg);
    template <typename Record>
    int multipleWait(std::unique_lock<std::mutex>& lock, int fd, Record& record);
    void consume(int device, int bank);  // bank -1: every bank of the device
    void signalDescriptors(int device, bool pending);

    std::map<int, std::unique_ptr<Board>> mBoards;
    std::map<int, int> mDescriptors;     // open descriptor -> device
    std::map<int, int64_t> mPositions;   // open descriptor -> file position
    std::map<std::tuple<int, SimCall, unsigned long>, int> mErrors;
    std::vector<SimLogEntry> mLog;
    mutable std::mutex mMutex;
    std::condition_variable mInterrupts;  // a raise or a close happened
};

}  // namespace vhlsim

#endif
