// Kernel-device layer against the simulated driver: opening and reference
// counts, bank mapping and its address reservation, bank queries, the board
// services' use of bank 4, and the start-up selection of the simulated driver.
#include "deviceio.h"
#include "tarn_errors.h"

#include "SimKernelDriver.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using vhlsim::SimCall;
using vhlsim::SimKernelDriver;

constexpr int kDev = 3;
// Needed for the case where bank 4 exists but cannot be mapped, since the mapping also asks for
// bank 0.
constexpr int kNoBank0Dev = 4;

// Used in two ways: parsed directly for the fixture, and written to boards.txt for the start-up
// test. An edit here therefore changes the boards of both.
const char kBoards[] = R"(
device 3
signature 0x9005
module 0 0x04
module 1 0x24
module 5 0x0D
bank 0 0xF0000000 0x10000
bank 1 0xF0021234 0x1000    # in-page offset 0x234: the mapping spans two pages
bank 2 0x123456800 0x800    # above 4 GB
bank 4 0xF0030000 512
bank 5 0xF0040F00 512       # 0xF00 + 512 crosses into a second page
irq 11
intchannels 0x5A

device 4                    # a board without bank 0
signature 0x9000
bank 4 0xF0050000 512
)";

class Deviceio : public ::testing::Test {
protected:
    void SetUp() override { sim = &SimKernelDriver::Install(vhlsim::ParseSimDescription(kBoards)); }
    void TearDown() override { SimKernelDriver::Uninstall(); }

    // MappedBanks returns a bit mask with bit n set while bank n is mapped; banks 0 and 4 together
    // give 0x11.
    bool Mapped(int device, int bank) const { return (sim->MappedBanks(device) >> bank) & 1; }

    // The bank-information requests since the log was cleared, in order.
    std::vector<int> BankQueries(int device) const {
        std::vector<int> banks;
        for (const vhlsim::SimLogEntry& e : sim->Log())
            if (e.device == device && e.call == SimCall::Ioctl && e.request == VHL_IOCTL_GET_BANK_INFO)
                banks.push_back(e.bank);
        return banks;
    }

    // An ASSERT cannot be used in a function that returns a value, so a failed mapping is recorded
    // as a failure and the test goes on with whatever the pointer holds.
    void* Map(int bank, int device = kDev) {
        void* p = nullptr;
        EXPECT_EQ(0, MapMemory(device, &p, bank)) << "bank " << bank;
        return p;
    }

    SimKernelDriver* sim = nullptr;
};

// Whole pages of [p, p + length) are mapped (by anything, also no-access).
bool AddressRangeReserved(const void* p, size_t length) {
    // The address is rounded down to its page because mincore demands an aligned start. For a
    // pointer at in-page offset 0xF00 and 512 bytes, the span is 0xF00 + 0x200 = 0x1100 bytes,
    // which rounds up to two pages. mincore fails if a page in the span is not mapped at all,
    // which is how a hole is detected.
    uintptr_t start = reinterpret_cast<uintptr_t>(p) & ~uintptr_t{4095};
    size_t span = reinterpret_cast<uintptr_t>(p) + length - start;
    std::vector<unsigned char> pages((span + 4095) / 4096);
    return ::mincore(reinterpret_cast<void*>(start), span, pages.data()) == 0;
}

TEST_F(Deviceio, OpenFailures) {
    struct Case {
        int device;
        int injectedErrno;
        int result;
        DWORD lastError;
    } cases[] = {
        {-1, 0, ekernelbadparam, 0},
        {MAX_DEVICES, 0, ekernelbadparam, 0},
        {9, 0, eopenkernel, ENOENT},           // no node for device 9
        {kDev, EACCES, eopenkernel, EACCES},
    };
    // A lastError of 0 marks the rows refused for their device number: the error query would
    // refuse that number as well, so it is not asked. The row with the injected error comes last
    // and uses a device that does have a node, so its EACCES can only stem from the injection.
    for (const Case& c : cases) {
        if (c.injectedErrno) sim->InjectError(c.device, SimCall::Open, c.injectedErrno);
        EXPECT_EQ(c.result, OpenKernelDevice(c.device)) << "device " << c.device;
        if (c.lastError) {
            DWORD err = 0;
            EXPECT_EQ(0, Vhl_Get_Last_Kernel_Error(c.device, &err));
            EXPECT_EQ(c.lastError, err) << "device " << c.device;
            void* p = nullptr;
            EXPECT_EQ(ekernelbadparam, MapMemory(c.device, &p, 0)) << "a failed open leaves the entry closed";
        }
    }
    DWORD err;
    EXPECT_EQ(ekernelbadpointer, Vhl_Get_Last_Kernel_Error(kDev, nullptr));
    EXPECT_EQ(ekernelbadparam, Vhl_Get_Last_Kernel_Error(MAX_DEVICES, &err));
}

TEST_F(Deviceio, CloseCountsUses) {
    EXPECT_EQ(ekerneldevicenotopen, Vhl_Initialize_Interrupt(kDev));
    ASSERT_EQ(0, OpenKernelDevice(kDev));
    // The second open reaches no driver call, as the count of one Open below shows; it raises the
    // use count, and two closes are then needed.
    ASSERT_EQ(0, OpenKernelDevice(kDev));
    EXPECT_EQ(1u, sim->Count(kDev, SimCall::Open));
    EXPECT_EQ(0, Vhl_Initialize_Interrupt(kDev));
    auto* p = static_cast<volatile uint8_t*>(Map(0));

    EXPECT_EQ(0, CloseKernelDevice(kDev));
    EXPECT_TRUE(Mapped(kDev, 0));
    EXPECT_EQ(1, sim->OpenDescriptors(kDev));
    // Writing through the simulator's view and reading through the old pointer shows that the
    // mapping is still live after the first close, not just still listed.
    sim->Bank(kDev, 0)[0x100] = 0x77;
    EXPECT_EQ(0x77, p[0x100]);

    // The last close also removes the mappings, without a call to UnMapMemory, so pointers into
    // the banks are invalid from here on. One close too many gives ekernelbadparam, whereas other
    // calls on the closed device give ekerneldevicenotopen.
    EXPECT_EQ(0, CloseKernelDevice(kDev));
    EXPECT_EQ(0u, sim->MappedBanks(kDev));
    EXPECT_EQ(0, sim->OpenDescriptors(kDev));
    EXPECT_EQ(ekernelbadparam, CloseKernelDevice(kDev));
    EXPECT_EQ(ekerneldevicenotopen, Vhl_Initialize_Interrupt(kDev));
}

TEST_F(Deviceio, FirstMapAsksTheDriverSecondMapDoesNot) {
    ASSERT_EQ(0, OpenKernelDevice(kDev));
    sim->ClearLog();
    void* first = Map(1);
    // The wanted bank is asked for first, then bank 0, whose address is needed to work out the
    // bank's offset from the start of the card.
    EXPECT_EQ((std::vector<int>{1, 0}), BankQueries(kDev));
    EXPECT_EQ(1u, sim->Count(kDev, SimCall::Mmap, 0, 1));

    sim->ClearLog();
    // The repeated map must return the same pointer from the table of mappings; the empty log
    // shows that it needs neither a bank query nor an mmap.
    EXPECT_EQ(first, Map(1));
    EXPECT_TRUE(sim->Log().empty());
}

// Banks that do not start on a page: mapped from the page below, the pointer
// at the in-page offset, the whole bank reachable and shared with the device.
TEST_F(Deviceio, UnalignedBanksAreMappedWhole) {
    // Both banks need two pages although neither is longer than one: 0x234 + 0x1000 = 0x1234 and
    // 0xF00 + 0x200 = 0x1100. Rounding the length alone to pages would leave the last byte outside
    // the mapping, hence the check at length - 1.
    ASSERT_EQ(0, OpenKernelDevice(kDev));
    struct Case {
        int bank;
        uintptr_t inPage;
        size_t length;
    } cases[] = {{1, 0x234, 0x1000}, {5, 0xF00, 512}};
    for (const Case& c : cases) {
        auto* p = static_cast<volatile uint8_t*>(Map(c.bank));
        uint8_t* device = sim->Bank(kDev, c.bank);
        EXPECT_EQ(c.inPage, reinterpret_cast<uintptr_t>(p) & 4095) << "bank " << c.bank;
        device[0] = 0xA5;
        device[c.length - 1] = 0x5A;
        EXPECT_EQ(0xA5, p[0]) << "bank " << c.bank;
        EXPECT_EQ(0x5A, p[c.length - 1]) << "bank " << c.bank;
        p[c.length / 2] = 0x3C;
        EXPECT_EQ(0x3C, device[c.length / 2]) << "bank " << c.bank;
    }
}

TEST_F(Deviceio, BankAboveFourGigabytes) {
    ASSERT_EQ(0, OpenKernelDevice(kDev));
    DWORD address = 0;
    EXPECT_EQ(0, GetBankPhysAddress(kDev, &address, 2));
    // The result is a DWORD, so of 0x123456800 the low 32 bits are returned. The mapping must
    // still work with the full address, which the access to the bank's last byte checks.
    EXPECT_EQ(0x23456800u, address);
    auto* p = static_cast<volatile uint8_t*>(Map(2));
    sim->Bank(kDev, 2)[0x7FF] = 0x42;
    EXPECT_EQ(0x42, p[0x7FF]);
}

// After an unmap the range stays reserved (no hole for other allocations),
// and the bank comes back at the same address.
TEST_F(Deviceio, UnmapKeepsTheRangeAndRemapReturnsTheSameAddress) {
    ASSERT_EQ(0, OpenKernelDevice(kDev));
    auto* p = static_cast<volatile uint8_t*>(Map(5));
    ASSERT_EQ(0, UnMapMemory(kDev));
    EXPECT_FALSE(Mapped(kDev, 5));
    EXPECT_TRUE(AddressRangeReserved(const_cast<uint8_t*>(p), 512));

    // Allocations meanwhile must not land in the range.
    uintptr_t start = reinterpret_cast<uintptr_t>(p) & ~uintptr_t{4095};
    // Two pages, as bank 5 starts at 0xF00 in the first and ends at 0x1100, inside the second.
    uintptr_t end = start + 2 * 4096;
    std::vector<void*> others;
    // The blocks are held until the end so that each new one needs a fresh address; had the unmap
    // left a hole, the kernel could place one of them there and the later map would collide with
    // it.
    for (int i = 0; i < 16; ++i) {
        void* q = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(MAP_FAILED, q);
        auto at = reinterpret_cast<uintptr_t>(q);
        EXPECT_TRUE(at >= end || at + 4096 <= start);
        others.push_back(q);
    }
    // Written while the bank is unmapped: finding 0x99 afterwards shows that the device's memory
    // is back at the address and not the pages that merely reserved it.
    sim->Bank(kDev, 5)[511] = 0x99;
    EXPECT_EQ(p, Map(5));
    EXPECT_TRUE(Mapped(kDev, 5));
    EXPECT_EQ(0x99, p[511]);
    for (void* q : others) ::munmap(q, 4096);
}

TEST_F(Deviceio, BankNumbersOutsideTheTable) {
    ASSERT_EQ(0, OpenKernelDevice(kDev));
    sim->ClearLog();
    // The first number past the table, a negative one and the largest int. The empty log below
    // shows that they are refused before the driver is asked, so they cannot index the table.
    for (int bank : {MAX_BANKS, -1, INT_MAX}) {
        void* p = nullptr;
        unsigned long size = 0;
        DWORD address = 0;
        EXPECT_EQ(ekernelbadparam, MapMemory(kDev, &p, bank)) << bank;
        EXPECT_EQ(ekernelbadparam, GetBankRamSize(kDev, &size, bank)) << bank;
        EXPECT_EQ(ekernelbadparam, GetBankPhysAddress(kDev, &address, bank)) << bank;
    }
    EXPECT_TRUE(sim->Log().empty());
}

TEST_F(Deviceio, BankQueries) {
    unsigned long size = 0;
    DWORD address = 0;
    // On a closed device the two queries differ in their code: ekernelbadparam for the size,
    // ekerneldevicenotopen for the address. Callers that test for one code must know which query
    // they made.
    EXPECT_EQ(ekernelbadparam, GetRamSize(kDev, &size));
    EXPECT_EQ(ekerneldevicenotopen, GetBankPhysAddress(kDev, &address, 0));
    ASSERT_EQ(0, OpenKernelDevice(kDev));
    EXPECT_EQ(ekernelbadpointer, GetBankPhysAddress(kDev, nullptr, 0));
    EXPECT_EQ(0, GetRamSize(kDev, &size));
    // Without a bank number the size is that of bank 0, described above as 0x10000.
    EXPECT_EQ(0x10000ul, size);
    EXPECT_EQ(0, GetBankRamSize(kDev, &size, 1));
    EXPECT_EQ(0x1000ul, size);
    EXPECT_EQ(0, GetBankPhysAddress(kDev, &address, 1));
    EXPECT_EQ(0xF0021234u, address);
    BYTE channels = 0;
    EXPECT_EQ(0, Vhl_Get_Interrupt_Channels(kDev, &channels));
    EXPECT_EQ(0x5A, channels);

    // The errors are tied to one request each, so the bank queries fail with EIO and the channel
    // query with EPERM. The last error is read between the two, while EIO is still the latest.
    sim->InjectError(kDev, SimCall::Ioctl, EIO, VHL_IOCTL_GET_BANK_INFO);
    sim->InjectError(kDev, SimCall::Ioctl, EPERM, VHL_IOCTL_GET_INTERRUPT_CHANNELS);
    EXPECT_EQ(ekernelcantmap, GetBankRamSize(kDev, &size, 1));
    EXPECT_EQ(ekernelcantmap, GetBankPhysAddress(kDev, &address, 1));
    DWORD err = 0;
    EXPECT_EQ(0, Vhl_Get_Last_Kernel_Error(kDev, &err));
    EXPECT_EQ(static_cast<DWORD>(EIO), err);
    EXPECT_EQ(egetintchannels, Vhl_Get_Interrupt_Channels(kDev, &channels));
}

// A failed mapping leaves the bank unmapped and its reservation for the next try.
TEST_F(Deviceio, FailedMappingsLeaveTheBankUnmapped) {
    ASSERT_EQ(0, OpenKernelDevice(kDev));
    void* first = Map(1);
    ASSERT_EQ(0, UnMapMemory(kDev));
    void* p = nullptr;
    // A mapping can fail at the bank query or at the mmap after it; both must give ekernelcantmap
    // and leave no bank half mapped.
    for (SimCall call : {SimCall::Ioctl, SimCall::Mmap}) {
        sim->InjectError(kDev, call, ENOMEM, VHL_IOCTL_GET_BANK_INFO);
        EXPECT_EQ(ekernelcantmap, MapMemory(kDev, &p, 1));
        EXPECT_EQ(0u, sim->MappedBanks(kDev));
        // An errno of 0 takes the injected error back, so the next round meets its own fault alone
        // and the final map can succeed.
        sim->InjectError(kDev, call, 0, VHL_IOCTL_GET_BANK_INFO);
    }
    EXPECT_EQ(first, Map(1));

    // Without bank 0 the offset from the start of the card is unknown: the
    // bank is not mapped at all.
    ASSERT_EQ(0, OpenKernelDevice(kNoBank0Dev));
    EXPECT_EQ(ekernelcantmap, MapMemory(kNoBank0Dev, &p, GLOBALREG_BANK));
    EXPECT_EQ(0u, sim->MappedBanks(kNoBank0Dev));
}

TEST_F(Deviceio, GetModuleTypeChecksTheBoard) {
    WORD type = 0;
    EXPECT_EQ(ekerneldevicenotopen, GetModuleType(kDev, 0, &type));
    EXPECT_EQ(ekernelbadparam, GetModuleType(MAX_DEVICES, 0, &type));
    ASSERT_EQ(0, OpenKernelDevice(kDev));
    EXPECT_EQ(emodnum, GetModuleType(kDev, 8, &type));

    vhlsim::CarrierModel& carrier = sim->Carrier(kDev);
    // A board type other than 0 decides by itself: 0x9000 is refused although the signature 0x9005
    // would pass. With type 0 the signature decides, which is why 0x9005 passes in the second row.
    struct Case {
        uint16_t boardType;
        uint16_t signature;
        int result;
    } cases[] = {
        {0xE900, 0x0000, 0},   {0, 0x9005, 0},      {0, 0x9E00, 0},      {0, 0xB00F, 0},
        {0, 0xBE01, 0},        {0, 0xAF02, 0},      {0x9000, 0x9005, ekernelnotTarncard},
        {0x4001, 0x9005, ekernelnotTarncard},      {0, 0x5502, ekernelnotTarncard},
    };
    for (const Case& c : cases) {
        carrier.regs().boardType = c.boardType;
        carrier.regs().boardSigId = c.signature;
        // Preset to a value no row expects, so a result left over from the row before cannot pass
        // for a fresh one.
        type = 0xFFFF;
        EXPECT_EQ(c.result, GetModuleType(kDev, 1, &type)) << std::hex << c.boardType << " " << c.signature;
        if (c.result == 0) {
            EXPECT_EQ(0x24, type);
        }
        EXPECT_FALSE(Mapped(kDev, GLOBALREG_BANK));
    }
    carrier.regs().boardType = 0xE900;
    // Module 5 is entry 1 of the second group, as each group holds four modules. 0xFFCD & 0x3F
    // gives 0x0D, the type expected.
    carrier.regs().moduleInfoSecondGroup[1] = 0xFFCD;  // only the low six bits count
    EXPECT_EQ(0, GetModuleType(kDev, 5, &type));
    EXPECT_EQ(0x0D, type);
}

// The board services map bank 4 for one call; banks that others hold stay.
TEST_F(Deviceio, BoardServicesLeaveOtherMappings) {
    ASSERT_EQ(0, OpenKernelDevice(kDev));
    auto* module = static_cast<volatile uint8_t*>(Map(0));
    WORD type = 0;
    unsigned long cardType = 0;
    unsigned short boardType = 0;
    WORD id = 0;
    EXPECT_EQ(0, GetModuleType(kDev, 0, &type));
    EXPECT_EQ(0, GetCardType(kDev, &cardType));
    EXPECT_EQ(0, GetBoardType(kDev, &boardType));
    EXPECT_EQ(0, GetDeviceID(kDev, &id));
    EXPECT_EQ(0x04, type);
    EXPECT_EQ(0x9000ul, cardType);
    EXPECT_EQ(0x9000, boardType);
    EXPECT_EQ(0x9005, id);
    // Just bank 0 is left: the four services have released bank 4 again without touching the
    // mapping the test holds, and the module pointer still reaches the device.
    EXPECT_EQ(1u << 0, sim->MappedBanks(kDev));
    module[2] = 0x11;
    EXPECT_EQ(0x11, sim->Bank(kDev, 0)[2]);

    // Now the test itself holds bank 4, so the services must use that mapping and leave it. If
    // they unmapped it, the read through global below would fault.
    auto* global = static_cast<volatile t_globalRegsTarn*>(Map(GLOBALREG_BANK));
    EXPECT_EQ(0, GetBoardType(kDev, &boardType));
    EXPECT_EQ(0, GetModuleType(kDev, 1, &type));
    EXPECT_TRUE(Mapped(kDev, GLOBALREG_BANK));
    EXPECT_EQ(0x9005, global->boardSigId);

    EXPECT_EQ(ekernelbadpointer, GetDeviceID(kDev, nullptr));
    EXPECT_EQ(ekerneldevicenotopen, GetBoardType(kNoBank0Dev, &boardType));
}

TEST_F(Deviceio, FirmwareModelSharesTheGlobalRegisters) {
    ASSERT_EQ(0, OpenKernelDevice(kDev));
    auto* global = static_cast<volatile t_globalRegsTarn*>(Map(GLOBALREG_BANK));
    vhlsim::CarrierModel& carrier = sim->Carrier(kDev);
    EXPECT_EQ(0x9005, global->boardSigId);
    // Checked in both directions: the program's write is seen by the model and the model's write
    // by the program, because both work on the same memory.
    global->softwareReset = VHLTARNPCI_GLOBAL_TTAG_RESET;
    EXPECT_EQ(VHLTARNPCI_GLOBAL_TTAG_RESET, carrier.word(offsetof(t_globalRegsTarn, softwareReset)));
    carrier.setWord(offsetof(t_globalRegsTarn, fpgaRevision), 0x0042);
    EXPECT_EQ(0x0042, global->fpgaRevision);
}

// A program linking the simulated driver selects it by VHL_SIM_BOARDS.
TEST(DeviceioStartUp, EnvironmentSelectsTheSimulatedBoards) {
    char self[4096];
    // readlink writes no terminating null, so one byte is kept free for it and set by hand. The
    // path lets the test start its own program again.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    vhltest::WriteFile("boards.txt", kBoards);
    // The bank line lacks its length, so the child must stop at start-up with status 2 and name
    // file and line, before a test runs.
    vhltest::WriteFile("broken.txt", "device 3\nbank 4 0x1000\n");
    struct Case {
        const char* file;
        const char* child;
        int status;
        const char* output;
    } cases[] = {
        {"boards.txt", "OpensTheDescribedBoard", 0, "[  PASSED  ] 1 test."},
        {"broken.txt", "OpensTheDescribedBoard", 2, "vhlsim: VHL_SIM_BOARDS: broken.txt: line 2: bank length missing"},
        {"boards.txt", "RefusesASecondDriver", 0, "[  PASSED  ] 1 test."},
    };
    for (const Case& c : cases) {
        // The variable is set for the child alone, and the program path is quoted in case it holds
        // blanks. The children are disabled tests, which keeps them out of a normal run, so they
        // must be both enabled and picked by name. Error output goes to the same file because the
        // start-up message is looked for there too.
        std::string command = std::string("VHL_SIM_BOARDS=") + c.file + " '" + self +
                              "' --gtest_also_run_disabled_tests --gtest_filter=DeviceioStartUp.DISABLED_" + c.child +
                              " >child.txt 2>&1";
        int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.file;
        EXPECT_EQ(c.status, WEXITSTATUS(status)) << c.file;
        // The status alone is not enough: a filter that matches no test can also end with 0. The
        // text shows that one test really ran.
        EXPECT_NE(std::string::npos, vhltest::ReadFile("child.txt").find(c.output)) << vhltest::ReadFile("child.txt");
    }
}

// Run by the test above in a child process.
TEST(DeviceioStartUp, DISABLED_OpensTheDescribedBoard) {
    ASSERT_NE(nullptr, std::getenv("VHL_SIM_BOARDS"));
    ASSERT_EQ(0, OpenKernelDevice(kDev));
    WORD id = 0;
    EXPECT_EQ(0, GetDeviceID(kDev, &id));
    EXPECT_EQ(0x9005, id);
}

// Run by the test above: the boards installed at start-up stay, since their
// firmware runs on them.
TEST(DeviceioStartUp, DISABLED_RefusesASecondDriver) {
    ASSERT_NE(nullptr, std::getenv("VHL_SIM_BOARDS"));
    EXPECT_THROW(SimKernelDriver::Install(vhlsim::ParseSimDescription(kBoards)), std::runtime_error);
    // After the refusal the first driver must still serve its boards, so the device is opened and
    // read once more.
    ASSERT_EQ(0, OpenKernelDevice(kDev));
    WORD id = 0;
    EXPECT_EQ(0, GetDeviceID(kDev, &id));
}

}  // namespace
