#include "deviceio.h"
#include "deviceio_port.h"
#include "tarn_errors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int SysOpen(const char* path, int flags) { return ::open(path, flags); }
int SysClose(int fd) { return ::close(fd); }
int SysIoctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
void* SysMmap(void* addr, size_t length, int prot, int flags, int fd, int64_t offset) {
    return ::mmap64(addr, length, prot, flags, fd, offset);
}
int SysMunmap(void* addr, size_t length) { return ::munmap(addr, length); }
int SysPoll(struct pollfd* fds, nfds_t nfds, int timeout) { return ::poll(fds, nfds, timeout); }
int64_t SysLseek64(int fd, int64_t offset, int whence) { return ::lseek64(fd, offset, whence); }
ssize_t SysRead(int fd, void* buf, size_t count) { return ::read(fd, buf, count); }
ssize_t SysWrite(int fd, const void* buf, size_t count) { return ::write(fd, buf, count); }

const t_KernelPort kSystemPort = {SysOpen,  SysClose,   SysIoctl, SysMmap, SysMunmap,
                                  SysPoll,  SysLseek64, SysRead,  SysWrite};

std::atomic<const t_KernelPort*> gPort{&kSystemPort};

const t_KernelPort& Port() { return *gPort.load(); }

constexpr uint64_t kPageSize = 4096;
constexpr uint64_t kPageMask = kPageSize - 1;

t_devinfo DevInfo[MAX_DEVICES];
BOOL fInitialized = 0;
// Size of each bank's reservation, whole pages.
size_t gReservedLength[MAX_DEVICES][MAX_BANKS];

void mInitialize() {
    for (t_devinfo& d : DevInfo) {
        d.fDeviceOpen = 0;
        d.dwRefCount = 0;
        d.dwDPRLength = 0;
    }
    fInitialized = 1;
}

void EnsureInitialized() {
    if (!fInitialized) mInitialize();
}

bool ValidDevice(int dev) { return dev >= 0 && dev < MAX_DEVICES; }
bool ValidBank(int bank) { return bank >= 0 && bank < MAX_BANKS; }
bool IsOpen(int dev) { return ValidDevice(dev) && DevInfo[dev].fDeviceOpen; }

size_t WholePages(uint64_t length) { return static_cast<size_t>((length + kPageMask) & ~kPageMask); }

// A driver request; a failure leaves its errno in the device's krnlError.
bool DriverRequest(int dev, unsigned long request, void* arg) {
    if (Port().ioctl(DevInfo[dev].iHandle, request, arg) >= 0) return true;
    DevInfo[dev].krnlError = static_cast<DWORD>(errno);
    return false;
}

bool QueryBank(int dev, int bank, VhlBankInfo* info) {
    std::memset(info, 0, sizeof *info);
    info->dwBank = static_cast<DWORD>(bank);
    return DriverRequest(dev, VHL_IOCTL_GET_BANK_INFO, info);
}

// Makes [addr, addr + length) no-access anonymous memory. At a fixed address
// it replaces whatever is mapped there in one step, so no hole opens that a
// later allocation of the process could take.
void* NoAccessRange(void* addr, size_t length) {
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | (addr ? MAP_FIXED : 0);
    void* p = ::mmap(addr, length, PROT_NONE, flags, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void DropReservation(int dev, int bank) {
    DevInfo[dev].allocatedMem[bank] = nullptr;
    gReservedLength[dev][bank] = 0;
}

// The fixed address range a bank is mapped into. It stays reserved for the
// life of the process, so a remap lands at the same address.
void* Reservation(int dev, int bank, uint64_t length) {
    t_devinfo& d = DevInfo[dev];
    size_t need = WholePages(length);
    if (d.allocatedMem[bank] && gReservedLength[dev][bank] >= need) return d.allocatedMem[bank];
    if (d.allocatedMem[bank]) {
        // The driver reports a longer bank than before: the old range is ours
        // alone and too small.
        ::munmap(d.allocatedMem[bank], gReservedLength[dev][bank]);
        DropReservation(dev, bank);
    }
    void* p = NoAccessRange(nullptr, need);
    if (p) {
        d.allocatedMem[bank] = p;
        gReservedLength[dev][bank] = need;
    }
    return p;
}

void UnmapBank(int dev, int bank) {
    t_devinfo& d = DevInfo[dev];
    if (!d.physMem[bank]) return;
    if (!NoAccessRange(d.physMem[bank], gReservedLength[dev][bank])) {
        // Cannot cover it: let the driver's mapping go and never map at a
        // fixed address into the hole this leaves.
        Port().munmap(d.physMem[bank], d.dwLength[bank]);
        DropReservation(dev, bank);
    }
    d.physMem[bank] = nullptr;
}

// Bank 4 mapped for the length of one board-service call. A mapping that
// existed before belongs to other users and stays.
class GlobalRegsAccess {
public:
    explicit GlobalRegsAccess(int dev)
        : mDev(dev), mWasMapped(DevInfo[dev].physMem[GLOBALREG_BANK] != nullptr) {
        void* p = nullptr;
        mResult = MapMemory(dev, &p, GLOBALREG_BANK);
        mRegs = static_cast<volatile t_globalRegsTarn*>(p);
    }
    ~GlobalRegsAccess() {
        if (mResult == 0 && !mWasMapped) UnmapBank(mDev, GLOBALREG_BANK);
    }
    GlobalRegsAccess(const GlobalRegsAccess&) = delete;
    GlobalRegsAccess& operator=(const GlobalRegsAccess&) = delete;

    int result() const { return mResult; }
    volatile t_globalRegsTarn* regs() const { return mRegs; }

private:
    int mDev;
    bool mWasMapped;
    int mResult;
    volatile t_globalRegsTarn* mRegs = nullptr;
};

// The checks and the read shared by GetCardType, GetBoardType and GetDeviceID;
// result is the caller's result pointer, checked for NULL only.
int ReadBoardSignature(int dev, const void* result, WORD* signature) {
    EnsureInitialized();
    if (!ValidDevice(dev)) return ekernelbadparam;
    if (!result) return ekernelbadpointer;
    if (!DevInfo[dev].fDeviceOpen) return ekerneldevicenotopen;
    GlobalRegsAccess global(dev);
    if (global.result() != 0) return global.result();
    *signature = global.regs()->boardSigId;
    return 0;
}

// The board check of GetModuleType: a PCI Express board type, or on boards
// without the type register one of the Tarn and Pali signatures.
bool IsTarnSeriesBoard(const volatile t_globalRegsTarn* regs) {
    WORD type = regs->boardType;
    if (type != 0) return (type & 0xF000) == 0xE000;
    switch (regs->boardSigId & VHLTARNPCI_BOARDSIGMASK) {
    case 0x9000:
    case 0x9E00:
    case 0xB000:
    case 0xBE00:
    case 0xAF00:
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- waits

constexpr DWORD kNoTimeout = 0xFFFFFFFF;

// A caller's time-out as the driver and poll take it: -1 without end. Longer
// time-outs are cut to the longest finite one rather than wrapping into an
// endless wait.
int DriverTimeout(DWORD ms) {
    if (ms == kNoTimeout) return -1;
    return ms > static_cast<DWORD>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

bool ValidWaitBank(int bank) { return ValidBank(bank) || bank == 255; }

// ---------------------------------------------------------------- block transfers

enum class Direction { FromCard, ToCard };

// Banks of the AFDX modules (types 26 and 28) take 32-bit accesses.
bool Is32BitBank(int dev, int bank) {
    DWORD type = DevInfo[dev].dwDPRType[bank];
    return type == 26 || type == 28;
}

// Codes 0 and 8 move whole 8-byte units, except on 32-bit banks.
bool ValidRepeat(int code, unsigned long length, bool wide) {
    switch (code) {
    case 0:
    case 8:
        return wide || length % 8 == 0;
    case 2:
        return length % 2 == 0;
    case 4:
        return length % 4 == 0;
    default:
        return false;
    }
}

uint32_t Load(const volatile uint8_t* at, unsigned width) {
    switch (width) {
    case 4:
        return *reinterpret_cast<const volatile uint32_t*>(at);
    case 2:
        return *reinterpret_cast<const volatile uint16_t*>(at);
    default:
        return *at;
    }
}

void Store(volatile uint8_t* at, unsigned width, uint32_t value) {
    switch (width) {
    case 4:
        *reinterpret_cast<volatile uint32_t*>(at) = value;
        break;
    case 2:
        *reinterpret_cast<volatile uint16_t*>(at) = static_cast<uint16_t>(value);
        break;
    default:
        *at = static_cast<uint8_t>(value);
        break;
    }
}

// Bytes [offset, offset + n) of the bank through the mapping, in accesses of
// width bytes (2 or 4) aligned in the bank. A read fetches the whole words
// that cover the range; a write stores only bytes of the range, narrowing
// its accesses at the ends, so neighbouring bytes that the firmware may be
// changing meanwhile are never written back.
void MoveMapped(Direction dir, volatile uint8_t* bank, uint64_t offset, uint8_t* buffer, size_t n,
                unsigned width) {
    if (n == 0) return;
    uint64_t end = offset + n;
    if (dir == Direction::FromCard) {
        for (uint64_t unit = offset & ~uint64_t{width - 1}; unit < end; unit += width) {
            uint32_t word = Load(bank + unit, width);
            uint64_t from = std::max(unit, offset);
            uint64_t to = std::min<uint64_t>(unit + width, end);
            std::memcpy(buffer + (from - offset), reinterpret_cast<uint8_t*>(&word) + (from - unit), to - from);
        }
        return;
    }
    for (uint64_t at = offset; at < end;) {
        unsigned w = width;
        while (w > 1 && (at % w != 0 || end - at < w)) w /= 2;
        uint32_t word = 0;
        std::memcpy(&word, buffer + (at - offset), w);
        Store(bank + at, w, word);
        at += w;
    }
}

// n bytes through the FIFO register at reg, one access of width bytes per
// element; a last partial element moves only its own bytes.
void MoveFifo(Direction dir, volatile uint8_t* reg, uint8_t* buffer, size_t n, unsigned width) {
    for (size_t done = 0; done < n; done += width) {
        size_t k = std::min<size_t>(width, n - done);
        if (dir == Direction::FromCard) {
            uint32_t word = Load(reg, width);
            std::memcpy(buffer + done, &word, k);
        } else if (k == width) {
            uint32_t word = 0;
            std::memcpy(&word, buffer + done, k);
            Store(reg, width, word);
        } else {
            MoveMapped(dir, reg, 0, buffer + done, k, width);
        }
    }
}

// The driver's block transfer of n bytes at file offset fileOffset.
bool DriverTransfer(Direction dir, int dev, uint64_t fileOffset, uint8_t* buffer, size_t n) {
    t_devinfo& d = DevInfo[dev];
    if (Port().lseek64(d.iHandle, static_cast<int64_t>(fileOffset), SEEK_SET) < 0) {
        d.krnlError = static_cast<DWORD>(errno);
        return false;
    }
    ssize_t moved = dir == Direction::FromCard ? Port().read(d.iHandle, buffer, n) : Port().write(d.iHandle, buffer, n);
    if (moved < 0) d.krnlError = static_cast<DWORD>(errno);
    return moved == static_cast<ssize_t>(n);
}

// Both directions of a block transfer. The driver moves the bulk in whole
// 8-byte units from an 8-byte aligned card offset; an unaligned head, an
// 8-byte middle and the tail go through the mapping. FIFO codes address
// their register at the bank offset itself for every access.
int Transfer(Direction dir, int dev, int bank, uint8_t* buffer, unsigned long length, uintptr_t offset, int code) {
    EnsureInitialized();
    if (!ValidDevice(dev) || !ValidBank(bank)) return ekernelbadparam;
    bool wide = Is32BitBank(dev, bank);
    if (!ValidRepeat(code, length, wide)) return einvaliddmaparam;
    if (!DevInfo[dev].fDeviceOpen) return ekerneldevicenotopen;
    // The mapping is also what gives the bank's offset from the start of
    // the card; an unmapped bank is mapped here and stays mapped.
    void* mapped = nullptr;
    if (int rc = MapMemory(dev, &mapped, bank)) return rc;
    t_devinfo& d = DevInfo[dev];
    auto* m = static_cast<volatile uint8_t*>(mapped);

    const unsigned bankWidth = wide ? 4 : 2;
    const bool fifo = code != 0;
    uint64_t bankLength = d.dwLength[bank] - d.dwPhysAdjustFactor[bank];
    uint64_t span = fifo ? std::max<uint64_t>(static_cast<unsigned>(code), bankWidth) : length;
    if (offset > bankLength || span > bankLength - offset) return einvaliddmaparam;

    uint64_t b = offset;
    uint64_t f = (uint64_t{static_cast<unsigned>(code)} << 32) | (uint64_t{d.offsetFromStartOfCard[bank]} + b);
    uint64_t left = length;

    if (code == 0 && f % 8 != 0) {
        uint64_t head = std::min<uint64_t>(8 - f % 8, left);
        MoveMapped(dir, m, b, buffer, head, 4);
        b += head;
        f += head;
        buffer += head;
        left -= head;
    } else if (code == 2 || code == 4) {
        uint64_t head = left % 8;
        MoveFifo(dir, m + b, buffer, head, static_cast<unsigned>(code));
        buffer += head;
        left -= head;
    }

    uint64_t tail = left % 8;
    uint64_t middle = left - tail;
    if (middle >= 16) {
        if (!DriverTransfer(dir, dev, f, buffer, middle)) return edmareadfail;
    } else if (middle == 8) {
        if (fifo)
            MoveFifo(dir, m + b, buffer, middle, bankWidth);
        else
            MoveMapped(dir, m, b, buffer, middle, bankWidth);
    }
    if (tail) {
        if (fifo)
            MoveFifo(dir, m + b, buffer + middle, tail, 4);
        else
            MoveMapped(dir, m, b + middle, buffer + middle, tail, 4);
    }
    return 0;
}

int mPerformDMARead(int nDevice, int nModule, void* pBuffer, unsigned long dwLengthInBytes, void* pAddressOnCard,
                    int repeatCode) {
    return Transfer(Direction::FromCard, nDevice, nModule, static_cast<uint8_t*>(pBuffer), dwLengthInBytes,
                    reinterpret_cast<uintptr_t>(pAddressOnCard), repeatCode);
}

int mPerformDMAWrite(int nDevice, int nModule, void* pBuffer, unsigned long dwLengthInBytes, void* pAddressOnCard,
                     int repeatCode) {
    return Transfer(Direction::ToCard, nDevice, nModule, static_cast<uint8_t*>(pBuffer), dwLengthInBytes,
                    reinterpret_cast<uintptr_t>(pAddressOnCard), repeatCode);
}

}  // namespace

extern "C" {

const t_KernelPort* DevioSetKernelPort(const t_KernelPort* port) {
    return gPort.exchange(port ? port : &kSystemPort);
}

int OpenKernelDevice(int dev) {
    EnsureInitialized();
    if (!ValidDevice(dev)) return ekernelbadparam;
    t_devinfo& d = DevInfo[dev];
    if (d.fDeviceOpen) {
        ++d.dwRefCount;
        return 0;
    }
    char node[32];
    std::snprintf(node, sizeof node, "/dev/vhlcard%d", dev);
    int fd = Port().open(node, O_RDWR);
    if (fd < 0) {
        d.krnlError = static_cast<DWORD>(errno);
        return eopenkernel;
    }
    d.iHandle = fd;
    d.fDeviceOpen = 1;
    ++d.dwRefCount;
    for (void*& p : d.physMem) p = nullptr;

    unsigned long length = 0;
    if (GetRamSize(dev, &length) == 0) d.dwDPRLength = static_cast<DWORD>(length);

    for (int bank = 0; bank < MAX_BANKS; ++bank) {
        WORD type = 0;  // banks 4 and 9 hold no module: 16-bit for transfers
        int module = bank < GLOBALREG_BANK ? bank : bank - 1;
        if (bank != GLOBALREG_BANK && module < MAX_MODULES_ON_BOARD)
            GetModuleType(static_cast<WORD>(dev), static_cast<WORD>(module), &type);
        d.dwDPRType[bank] = type;
    }
    return 0;
}

int CloseKernelDevice(int dev) {
    EnsureInitialized();
    if (!IsOpen(dev)) return ekernelbadparam;
    t_devinfo& d = DevInfo[dev];
    if (d.dwRefCount-- == 1) {
        UnMapMemory(dev);
        Port().close(d.iHandle);
        d.fDeviceOpen = 0;
    }
    return 0;
}

int MapMemory(int dev, void** pMemoryPointer, int iBank) {
    EnsureInitialized();
    if (!IsOpen(dev) || !ValidBank(iBank)) return ekernelbadparam;
    t_devinfo& d = DevInfo[dev];
    if (d.physMem[iBank]) {
        *pMemoryPointer = static_cast<uint8_t*>(d.physMem[iBank]) + d.dwPhysAdjustFactor[iBank];
        return 0;
    }
    // Both answers before mapping: a bank is never left mapped without its
    // offset from the start of the card.
    VhlBankInfo bank;
    VhlBankInfo bank0;
    if (!QueryBank(dev, iBank, &bank) || !QueryBank(dev, 0, &bank0)) return ekernelcantmap;

    DWORD adjust = static_cast<DWORD>(bank.dwAddress & kPageMask);
    uint64_t length = uint64_t{bank.dwLength} + adjust;
    void* at = Reservation(dev, iBank, length);
    if (!at) return ekernelcantmap;
    d.dwPhysAdjustFactor[iBank] = adjust;
    d.dwLength[iBank] = length;

    void* mapped = Port().mmap(at, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
                               d.iHandle, static_cast<int64_t>(bank.dwAddress - adjust));
    if (mapped == MAP_FAILED) {
        d.krnlError = static_cast<DWORD>(errno);
        // A failed fixed mapping may have taken the reservation with it.
        if (!NoAccessRange(at, gReservedLength[dev][iBank])) DropReservation(dev, iBank);
        d.physMem[iBank] = nullptr;
        return ekernelcantmap;
    }
    d.physMem[iBank] = mapped;
    d.offsetFromStartOfCard[iBank] = static_cast<DWORD>(bank.dwAddress) - static_cast<DWORD>(bank0.dwAddress);
    *pMemoryPointer = static_cast<uint8_t*>(mapped) + adjust;
    return 0;
}

int UnMapMemory(int dev) {
    EnsureInitialized();
    if (!IsOpen(dev)) return ekernelbadparam;
    for (int bank = 0; bank < MAX_BANKS; ++bank) UnmapBank(dev, bank);
    return 0;
}

int GetRamSize(int dev, unsigned long* Size) { return GetBankRamSize(dev, Size, 0); }

int GetBankRamSize(int dev, unsigned long* pdwSize, int iBank) {
    EnsureInitialized();
    if (!IsOpen(dev) || !ValidBank(iBank)) return ekernelbadparam;
    VhlBankInfo bank;
    if (!QueryBank(dev, iBank, &bank)) return ekernelcantmap;
    *pdwSize = bank.dwLength;
    return 0;
}

int GetBankPhysAddress(int nDevice, DWORD* pdwAddress, int iBank) {
    EnsureInitialized();
    if (!ValidDevice(nDevice) || !ValidBank(iBank)) return ekernelbadparam;
    if (!pdwAddress) return ekernelbadpointer;
    if (!DevInfo[nDevice].fDeviceOpen) return ekerneldevicenotopen;
    VhlBankInfo bank;
    if (!QueryBank(nDevice, iBank, &bank)) return ekernelcantmap;
    *pdwAddress = static_cast<DWORD>(bank.dwAddress);
    return 0;
}

int GetCardType(int nDevice, unsigned long* dwCardType) {
    WORD signature = 0;
    int rc = ReadBoardSignature(nDevice, dwCardType, &signature);
    if (rc == 0) *dwCardType = signature & VHLTARNPCI_BOARDSIGMASK;
    return rc;
}

int GetBoardType(int nDevice, unsigned short* pwCardType) {
    WORD signature = 0;
    int rc = ReadBoardSignature(nDevice, pwCardType, &signature);
    if (rc == 0) *pwCardType = static_cast<unsigned short>(signature & VHLTARNPCI_BOARDSIGMASK);
    return rc;
}

int GetDeviceID(int nDevice, WORD* pwDeviceID) {
    WORD signature = 0;
    int rc = ReadBoardSignature(nDevice, pwDeviceID, &signature);
    if (rc == 0) *pwDeviceID = signature;
    return rc;
}

int GetModuleType(WORD device_num, WORD module_num, WORD* modtype) {
    EnsureInitialized();
    if (module_num >= MAX_MODULES_ON_BOARD) return emodnum;
    if (device_num >= MAX_DEVICES) return ekernelbadparam;
    if (!DevInfo[device_num].fDeviceOpen) return ekerneldevicenotopen;
    GlobalRegsAccess global(device_num);
    if (global.result() != 0) return global.result();
    volatile t_globalRegsTarn* regs = global.regs();
    if (!IsTarnSeriesBoard(regs)) return ekernelnotTarncard;
    WORD info = module_num < 4 ? regs->moduleInfo[module_num] : regs->moduleInfoSecondGroup[module_num - 4];
    *modtype = info & VHLTARNPCI_MODULETYPEMASK;
    return 0;
}

#if VHL_KERNEL_UNIT_OLD
int Vhl_Get_Last_Kernel_Error(int dev) {
    EnsureInitialized();
    if (!ValidDevice(dev)) return ekernelbadparam;
    return static_cast<int>(DevInfo[dev].krnlError);
}
#else
int Vhl_Get_Last_Kernel_Error(int dev, DWORD* pkerr) {
    EnsureInitialized();
    if (!ValidDevice(dev)) return ekernelbadparam;
    if (!pkerr) return ekernelbadpointer;
    *pkerr = DevInfo[dev].krnlError;
    return 0;
}
#endif

int Vhl_Initialize_Interrupt(int nDevice) {
    EnsureInitialized();
    if (!ValidDevice(nDevice)) return ekernelbadparam;
    return DevInfo[nDevice].fDeviceOpen ? 0 : ekerneldevicenotopen;
}

int Vhl_Get_Interrupt_Channels(int dev, BYTE* Shadow) {
    EnsureInitialized();
    if (!IsOpen(dev)) return ekernelbadparam;
    return DriverRequest(dev, VHL_IOCTL_GET_INTERRUPT_CHANNELS, Shadow) ? 0 : egetintchannels;
}

int Vhl_Wait_For_Interrupt(int dev) {
    EnsureInitialized();
    if (!IsOpen(dev)) return ekernelbadparam;
    return DriverRequest(dev, VHL_IOCTL_WAIT_FOR_INTERRUPT, nullptr) ? 0 : egeteventhand1;
}

#if VHL_KERNEL_UNIT_OLD
// The older state takes no time-out: it is the blocking wait.
int Vhl_Wait_For_Interrupt_Timeout(int dev, DWORD) { return Vhl_Wait_For_Interrupt(dev); }
#else
// Readiness first, then the blocking request consumes the interrupt. Two
// threads waiting on one device this way can race for it, and the loser
// blocks in the request until the next interrupt.
int Vhl_Wait_For_Interrupt_Timeout(int dev, DWORD dwTimeout) {
    EnsureInitialized();
    if (!IsOpen(dev)) return ekernelbadparam;
    t_devinfo& d = DevInfo[dev];
    struct pollfd ready = {d.iHandle, POLLIN, 0};
    int rc = Port().poll(&ready, 1, DriverTimeout(dwTimeout));
    if (rc == 0) return ekerneltimeout;
    if (rc < 0) {
        d.krnlError = static_cast<DWORD>(errno);
        return ekernelwaitfailed;
    }
    return DriverRequest(dev, VHL_IOCTL_WAIT_FOR_INTERRUPT, nullptr) ? 0 : egeteventhand1;
}
#endif

int Vhl_Wait_For_Module_Interrupt(int nDevice, int nModule, DWORD dwTimeout) {
    EnsureInitialized();
    if (!ValidDevice(nDevice) || !ValidWaitBank(nModule)) return ekernelbadparam;
    if (nModule == 255) return Vhl_Wait_For_Interrupt_Timeout(nDevice, dwTimeout);
    if (!DevInfo[nDevice].fDeviceOpen) return ekernelbadparam;
    VhlIRQRequest request = {nModule, DriverTimeout(dwTimeout), 0};
    if (!DriverRequest(nDevice, VHL_IOCTL_WAIT_FOR_MODULE_INTERRUPT, &request)) return ekernelwaitinterrupt;
    return request.timedOut ? ekerneltimeout : 0;
}

// One request carries every pair, whatever their devices; it goes to the
// first pair's device.
int Vhl_Wait_For_Multiple_Interrupts(int numDevModulePairs, t_VhlDevModPair* DevModPairs, DWORD dwTimeout,
                                     DWORD* pdwInterruptBitfield) {
    EnsureInitialized();
    if (numDevModulePairs < 1 || numDevModulePairs > VHL_MAX_WAIT_PAIRS) return ekernelbadparam;
    for (int i = 0; i < numDevModulePairs; ++i) {
        const t_VhlDevModPair& pair = DevModPairs[i];
        if (!ValidDevice(pair.nDevice) || !ValidWaitBank(pair.nModule)) return ekernelbadparam;
        if (!DevInfo[pair.nDevice].fDeviceOpen) return ekerneldevicenotopen;
    }
    VhlMultipleWaitRecord request;
    std::memset(&request, 0, sizeof request);
    for (int i = 0; i < VHL_MAX_WAIT_PAIRS; ++i)
        request.DevModPairs[i] = i < numDevModulePairs ? DevModPairs[i] : t_VhlDevModPair{-1, -1};
    request.numpairs = numDevModulePairs;
    request.timeout = DriverTimeout(dwTimeout);
    bool answered = DriverRequest(DevModPairs[0].nDevice, VHL_IOCTL_MULTIPLE_WAIT, &request);
    *pdwInterruptBitfield = answered && !request.timedOut ? request.modulesInterrupting : 0;
    if (!answered) return ekernelwaitinterrupt;
    return request.timedOut ? ekerneltimeout : 0;
}

int Vhl_Get_Interrupt_Count(int dev, DWORD* pdwCount) {
    EnsureInitialized();
    if (!ValidDevice(dev)) return ekernelbadparam;
    if (!pdwCount) return ekernelbadpointer;
    if (!DevInfo[dev].fDeviceOpen) return ekernelbadparam;
    return DriverRequest(dev, VHL_IOCTL_GET_INTERRUPT_COUNT, pdwCount) ? 0 : egetintcount;
}

int Vhl_Get_Channel_Interrupt_Count(int dev, unsigned iChannel, DWORD* pdwCount) {
    EnsureInitialized();
    if (!ValidDevice(dev) || (iChannel >= MAX_BANKS && iChannel != 255)) return ekernelbadparam;
    if (!pdwCount) return ekernelbadpointer;
    if (iChannel == 255) return Vhl_Get_Interrupt_Count(dev, pdwCount);
    if (!DevInfo[dev].fDeviceOpen) return ekernelbadparam;
    DWORD word = iChannel;  // the bank in, its count out
    if (!DriverRequest(dev, VHL_IOCTL_GET_CHANNEL_INTERRUPT_COUNT, &word)) return egetchintcount;
    *pdwCount = word;
    return 0;
}

int Get_IRQ_Number(int dev, int* iInterrupt) {
    EnsureInitialized();
    if (!IsOpen(dev)) return ekernelbadparam;
    DWORD irq = 0;
    if (!DriverRequest(dev, VHL_IOCTL_GET_IRQ_NUMBER, &irq)) return egetirq;
    *iInterrupt = static_cast<int>(irq);
    return 0;
}

int PerformDMARead(int nDevice, int nModule, void* pBuffer, unsigned long dwLengthInBytes, void* pAddressOnCard) {
    return mPerformDMARead(nDevice, nModule, pBuffer, dwLengthInBytes, pAddressOnCard, 0);
}

int PerformDMAWrite(int nDevice, int nModule, void* pBuffer, unsigned long dwLengthInBytes, void* pAddressOnCard) {
    return mPerformDMAWrite(nDevice, nModule, pBuffer, dwLengthInBytes, pAddressOnCard, 0);
}

int PerformRepetitiveDMARead(int nDevice, int nModule, void* pBuffer, unsigned long dwLengthInBytes,
                             void* pAddressOnCard, int repeatCode) {
    return mPerformDMARead(nDevice, nModule, pBuffer, dwLengthInBytes, pAddressOnCard, repeatCode);
}

int PerformRepetitiveDMAWrite(int nDevice, int nModule, void* pBuffer, unsigned long dwLengthInBytes,
                              void* pAddressOnCard, int repeatCode) {
    return mPerformDMAWrite(nDevice, nModule, pBuffer, dwLengthInBytes, pAddressOnCard, repeatCode);
}

int IsDMASupported(int) { return 1; }

int Get_Event_Handle(int, HANDLE*) { return 0; }
int Release_Event_Handle(int) { return 0; }
int Release_Event_Handle_For_Module(int, int) { return 0; }
int DevioGetEventHandle(int dev, HANDLE* phEvent) { return Get_Event_Handle(dev, phEvent); }
int DevioGetEventHandleForModule(int dev, int, HANDLE* phEvent) { return Get_Event_Handle(dev, phEvent); }
int Vhl_Initialize_Interrupt_For_Module(int, int) { return 0; }
int Vhl_Request_Interrupt_Notification(int, int, HANDLE) { return 0; }
int Vhl_Cancel_Interrupt_Notification(int, int) { return 0; }
BOOL WriteIOByte(int, ULONG, BYTE) { return 0; }
BOOL ReadIOByte(int, ULONG, BYTE*) { return 0; }
int WriteAttributeMemory(int, ULONG, WORD) { return 0; }
int ReadAttributeMemory(int, ULONG, WORD*) { return 0; }
int ChangeCurrentDevice(int) { return 0; }

}  // extern "C"
