// Block transfers of the kernel-device layer against the simulated driver:
// which bytes go through the mapping and which through the driver (file
// offsets and counts from the driver's log), the data moved, neighbouring
// bytes that writes must leave alone, and the refused requests.
#include "deviceio.h"
#include "tarn_errors.h"

#include "SimKernelDriver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <ucontext.h>
#include <utility>
#include <vector>

namespace {

using vhlsim::SimCall;
using vhlsim::SimKernelDriver;

constexpr int kDev = 0;
constexpr int kBank16 = 0;  // a 16-bit module
constexpr int kBank32 = 1;  // an AFDX module (type 26): 32-bit accesses
constexpr uint64_t kCardOffset32 = 0x10000;
constexpr uint32_t kBankLength = 0x1000;

const char kBoards[] = R"(
device 0
signature 0x9E00
boardtype 0xE902
module 0 0x04
module 1 0x1A
bank 0 0xF0000000 0x1000
bank 1 0xF0010000 0x1000
bank 4 0xF0030000 512
)";

using DriverCalls = std::vector<std::pair<uint64_t, size_t>>;  // file offset, count

constexpr uint64_t Code(int code) { return uint64_t(code) << 32; }

struct Row {
    int code;
    int bank;
    uint32_t offset;
    unsigned long length;
    DriverCalls driver;
    // FIFO codes: the bytes of the register that each element of the buffer
    // holds (2, 4 or 8); 0 for plain transfers.
    unsigned element;
};

std::string Describe(const Row& r) {
    std::ostringstream s;
    s << "code " << r.code << ", bank " << r.bank << ", offset " << r.offset << ", length " << r.length;
    return s.str();
}

// The table shared by reads and writes.
const Row kRows[] = {
    // Unaligned head by mapping, 8-byte units by the driver, tail by mapping.
    {0, kBank16, 4, 24, {{8, 16}}, 0},
    {0, kBank16, 0, 16, {{0, 16}}, 0},
    {0, kBank16, 0, 8, {}, 0},
    {0, kBank16, 2, 16, {}, 0},  // head 6, mapped middle 8, tail 2
    {0, kBank16, 0x7F8, 40, {{0x7F8, 40}}, 0},
    {0, kBank16, 6, 0, {}, 0},
    {0, kBank32, 1, 30, {{kCardOffset32 + 8, 16}}, 0},
    {0, kBank32, 0, 12, {}, 0},
    {0, kBank32, 5, 2, {}, 0},   // shorter than its head
    {0, kBank32, 1, 3, {}, 0},
    {0, kBank32, 0xFF9, 7, {}, 0},  // up to the last byte of the bank
    // FIFO codes: every access at the register's own offset.
    {2, kBank16, 0x40, 10, {}, 2},
    {2, kBank16, 0x40, 16, {{Code(2) | 0x40, 16}}, 2},
    {4, kBank16, 0x40, 20, {{Code(4) | 0x40, 16}}, 4},
    {4, kBank32, 0x40, 12, {}, 4},
    {8, kBank16, 0x40, 16, {{Code(8) | 0x40, 16}}, 8},
    {8, kBank32, 0x40, 12, {}, 4},
};

class BlockTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        sim = &SimKernelDriver::Install(vhlsim::ParseSimDescription(kBoards));
        ASSERT_EQ(0, OpenKernelDevice(kDev));
        for (int bank : {kBank16, kBank32}) {
            uint8_t* memory = sim->Bank(kDev, bank);
            for (uint32_t i = 0; i < kBankLength; ++i) memory[i] = static_cast<uint8_t>(i * 7 + 3 + bank);
        }
        sim->ClearLog();
    }
    void TearDown() override { SimKernelDriver::Uninstall(); }

    // The driver's block transfers of one kind: the offset each lseek64 set
    // and the count of the transfer after it.
    DriverCalls Transfers(SimCall call) const {
        DriverCalls out;
        uint64_t offset = 0;
        for (const vhlsim::SimLogEntry& e : sim->Log()) {
            if (e.call == SimCall::Lseek) offset = static_cast<uint64_t>(e.offset);
            if (e.call == call) {
                EXPECT_EQ(offset, static_cast<uint64_t>(e.offset));
                out.push_back({offset, e.count});
            }
        }
        return out;
    }

    SimKernelDriver* sim = nullptr;
};

std::vector<uint8_t> Pattern(size_t length) {
    std::vector<uint8_t> data(length);
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
    return data;
}

TEST_F(BlockTransfer, Reads) {
    for (const Row& r : kRows) {
        sim->ClearLog();
        const uint8_t* bank = sim->Bank(kDev, r.bank);
        std::vector<uint8_t> buffer(r.length + 8, 0xEE);
        auto* at = reinterpret_cast<void*>(uintptr_t{r.offset});
        int rc = r.code == 0 ? PerformDMARead(kDev, r.bank, buffer.data(), r.length, at)
                             : PerformRepetitiveDMARead(kDev, r.bank, buffer.data(), r.length, at, r.code);
        ASSERT_EQ(0, rc) << Describe(r);
        EXPECT_EQ(r.driver, Transfers(SimCall::Read)) << Describe(r);
        for (size_t i = 0; i < r.length; ++i) {
            uint8_t expected = r.element ? bank[r.offset + i % r.element] : bank[r.offset + i];
            ASSERT_EQ(expected, buffer[i]) << Describe(r) << ", byte " << i;
        }
        for (size_t i = r.length; i < buffer.size(); ++i)
            ASSERT_EQ(0xEE, buffer[i]) << Describe(r) << ": written past the length";
    }
}

// Plays firmware that changes the bytes around a write while the library
// writes: before each store of the library into the watched page, every byte
// of the page outside the written range is inverted through the device's
// side. A library that stored back a word it had read before would put old
// bytes there. The page is kept read-only; a store faults, the handler
// inverts, opens the page and single-steps the store, the trap closes it.
struct NeighbourWatch {
    static uint8_t* page;        // the library's mapping
    static uint8_t* devicePage;  // the same memory, the device's side
    static size_t from;
    static size_t to;
    static volatile sig_atomic_t stores;

    static void OnFault(int, siginfo_t* info, void* context) {
        auto* at = static_cast<uint8_t*>(info->si_addr);
        if (at < page || at >= page + 4096) {
            std::signal(SIGSEGV, SIG_DFL);  // a real fault: let it crash
            return;
        }
        for (size_t i = 0; i < 4096; ++i)
            if (i < from || i >= to) devicePage[i] ^= 0xFF;
        ++stores;
        ::mprotect(page, 4096, PROT_READ | PROT_WRITE);
        static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL] |= 0x100;
    }
    static void OnTrap(int, siginfo_t*, void* context) {
        static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL] &= ~0x100;
        ::mprotect(page, 4096, PROT_READ);
    }

    NeighbourWatch(void* library, uint8_t* device, size_t rangeFrom, size_t rangeTo) {
        page = static_cast<uint8_t*>(library);
        devicePage = device;
        from = rangeFrom;
        to = rangeTo;
        stores = 0;
        struct sigaction action = {};
        action.sa_flags = SA_SIGINFO;
        action.sa_sigaction = OnFault;
        ::sigaction(SIGSEGV, &action, &mOldFault);
        action.sa_sigaction = OnTrap;
        ::sigaction(SIGTRAP, &action, &mOldTrap);
        ::mprotect(page, 4096, PROT_READ);
    }
    ~NeighbourWatch() {
        ::mprotect(page, 4096, PROT_READ | PROT_WRITE);
        ::sigaction(SIGSEGV, &mOldFault, nullptr);
        ::sigaction(SIGTRAP, &mOldTrap, nullptr);
    }

    struct sigaction mOldFault;
    struct sigaction mOldTrap;
};
uint8_t* NeighbourWatch::page;
uint8_t* NeighbourWatch::devicePage;
size_t NeighbourWatch::from;
size_t NeighbourWatch::to;
volatile sig_atomic_t NeighbourWatch::stores;

TEST_F(BlockTransfer, WritesLeaveTheirNeighbours) {
    for (const Row& r : kRows) {
        sim->ClearLog();
        void* mapped = nullptr;
        ASSERT_EQ(0, MapMemory(kDev, &mapped, r.bank));
        uint8_t* bank = sim->Bank(kDev, r.bank);
        const size_t pageStart = r.offset & ~size_t{4095};
        std::vector<uint8_t> before(bank + pageStart, bank + pageStart + 4096);
        std::vector<uint8_t> data = Pattern(r.length);
        // What a write leaves in the range: the data, or the last element in
        // a FIFO register.
        size_t rangeFrom = r.offset - pageStart;
        size_t rangeLength = r.element ? r.element : r.length;
        std::vector<uint8_t> expected = r.element ? std::vector<uint8_t>(data.end() - r.element, data.end()) : data;

        int rc;
        int stores;
        {
            NeighbourWatch watch(static_cast<uint8_t*>(mapped) + pageStart, bank + pageStart, rangeFrom,
                                 rangeFrom + rangeLength);
            auto* at = reinterpret_cast<void*>(uintptr_t{r.offset});
            rc = r.code == 0 ? PerformDMAWrite(kDev, r.bank, data.data(), r.length, at)
                             : PerformRepetitiveDMAWrite(kDev, r.bank, data.data(), r.length, at, r.code);
            stores = NeighbourWatch::stores;
        }
        ASSERT_EQ(0, rc) << Describe(r);
        EXPECT_EQ(r.driver, Transfers(SimCall::Write)) << Describe(r);
        uint8_t flip = stores % 2 ? 0xFF : 0x00;
        for (size_t i = 0; i < 4096; ++i) {
            bool inRange = i >= rangeFrom && i < rangeFrom + rangeLength;
            uint8_t want = inRange ? expected[i - rangeFrom] : static_cast<uint8_t>(before[i] ^ flip);
            ASSERT_EQ(want, bank[pageStart + i]) << Describe(r) << ", byte " << i << (inRange ? "" : " (neighbour)");
        }
        std::memcpy(bank + pageStart, before.data(), before.size());  // the pattern for the next row
    }
}

TEST_F(BlockTransfer, RefusedRequests) {
    uint8_t buffer[64] = {};
    auto at = [](uintptr_t offset) { return reinterpret_cast<void*>(offset); };
    struct Case {
        const char* name;
        int device;
        int bank;
        unsigned long length;
        uintptr_t offset;
        int code;
        int result;
    } cases[] = {
        {"device 64", MAX_DEVICES, kBank16, 8, 0, 0, ekernelbadparam},
        {"bank 10", kDev, MAX_BANKS, 8, 0, 0, ekernelbadparam},
        {"bank -1", kDev, -1, 8, 0, 0, ekernelbadparam},
        {"code 1", kDev, kBank16, 8, 0, 1, einvaliddmaparam},
        {"code 3", kDev, kBank16, 8, 0, 3, einvaliddmaparam},
        {"code 4 of 6 bytes", kDev, kBank16, 6, 0, 4, einvaliddmaparam},
        {"code 2 of 3 bytes", kDev, kBank16, 3, 0, 2, einvaliddmaparam},
        {"code 0 of 12 bytes, 16-bit bank", kDev, kBank16, 12, 0, 0, einvaliddmaparam},
        {"code 8 of 12 bytes, 16-bit bank", kDev, kBank16, 12, 0, 8, einvaliddmaparam},
        {"closed device", 5, kBank16, 8, 0, 0, ekerneldevicenotopen},
        {"past the bank end", kDev, kBank16, 16, kBankLength - 8, 0, einvaliddmaparam},
        {"start past the bank", kDev, kBank32, 4, kBankLength + 4, 0, einvaliddmaparam},
        {"length that wraps", kDev, kBank32, ~0ul - 2, 4, 0, einvaliddmaparam},
        {"FIFO register past the bank", kDev, kBank16, 8, kBankLength - 2, 4, einvaliddmaparam},
        {"global bank end", kDev, GLOBALREG_BANK, 16, 504, 0, einvaliddmaparam},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, PerformRepetitiveDMARead(c.device, c.bank, buffer, c.length, at(c.offset), c.code))
            << c.name;
        EXPECT_EQ(c.result, PerformRepetitiveDMAWrite(c.device, c.bank, buffer, c.length, at(c.offset), c.code))
            << c.name;
    }
    EXPECT_EQ(0u, sim->Count(kDev, SimCall::Lseek));
    EXPECT_EQ(0u, sim->Count(kDev, SimCall::Read));
    EXPECT_EQ(0u, sim->Count(kDev, SimCall::Write));
    for (uint8_t b : buffer) ASSERT_EQ(0, b);
}

// A transfer maps a bank nobody mapped yet (it needs the bank's place on the
// card) and leaves it mapped; a failing mapping fails the transfer.
TEST_F(BlockTransfer, MapsTheBankItUses) {
    uint8_t buffer[16];
    EXPECT_EQ(0u, sim->MappedBanks(kDev));
    sim->InjectError(kDev, SimCall::Mmap, ENOMEM);
    EXPECT_EQ(ekernelcantmap, PerformDMARead(kDev, kBank32, buffer, 16, nullptr));
    sim->InjectError(kDev, SimCall::Mmap, 0);
    EXPECT_EQ(0u, sim->Count(kDev, SimCall::Read));

    EXPECT_EQ(0, PerformDMARead(kDev, kBank32, buffer, 16, nullptr));
    EXPECT_EQ((DriverCalls{{kCardOffset32, 16}}), Transfers(SimCall::Read));
    EXPECT_EQ(1u << kBank32, sim->MappedBanks(kDev));
    EXPECT_EQ(0, std::memcmp(buffer, sim->Bank(kDev, kBank32), 16));
}

TEST_F(BlockTransfer, ShortAndFailedDriverTransfers) {
    std::vector<uint8_t> buffer(64);
    sim->LimitTransfers(kDev, 8);
    EXPECT_EQ(edmareadfail, PerformDMARead(kDev, kBank16, buffer.data(), 32, nullptr));
    EXPECT_EQ(edmareadfail, PerformDMAWrite(kDev, kBank16, buffer.data(), 32, nullptr));
    sim->LimitTransfers(kDev, SIZE_MAX);

    struct Case {
        SimCall call;
        bool write;
    } cases[] = {{SimCall::Lseek, false}, {SimCall::Read, false}, {SimCall::Lseek, true}, {SimCall::Write, true}};
    for (const Case& c : cases) {
        sim->InjectError(kDev, c.call, EIO);
        int rc = c.write ? PerformDMAWrite(kDev, kBank16, buffer.data(), 32, nullptr)
                         : PerformDMARead(kDev, kBank16, buffer.data(), 32, nullptr);
        EXPECT_EQ(edmareadfail, rc);
        DWORD err = 0;
        EXPECT_EQ(0, Vhl_Get_Last_Kernel_Error(kDev, &err));
        EXPECT_EQ(static_cast<DWORD>(EIO), err);
        sim->InjectError(kDev, c.call, 0);
    }
}

}  // namespace
