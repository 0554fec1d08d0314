// Board services on simulated local boards and on an emulated Rimo box: peek
// and poke and what they refuse, module and time-tag resets, the time-tag
// source, the remote-box cache's extended data and its failed reads,
// whole-box opening and the block-transfer questions.
#include "vhltarn.h"

#include "Bridge2DeviceRawMemory.h"
#include "IniOptions.h"
#include "tarn_errors.h"

#include "BoxOnLink.h"
#include "SimKernelDriver.h"
#include "TestSupport.h"
#include "emulator/BoxCore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using vhlsim::SimKernelDriver;

// Devices 0 and 1 are the two boards SetUp describes. No device 9 is described to the simulator,
// so calls on kNoNode end in eopenkernel.
constexpr WORD kPcie = 0;    // a TarnPCIe with every bank
constexpr WORD kVhlPak = 1;  // a VhlPAK board: no selectable time-tag source
constexpr WORD kNoNode = 9;

// Length in bytes of every bank of device 0 except bank 4, so the last word that fits starts at
// 0xFFFE and kBankLength itself is the first refused offset.
constexpr uint32_t kBankLength = 0x10000;

// ---------------------------------------------------------------------------
// Local boards

class LocalServices : public ::testing::Test {
protected:
    // Builds the text description of both boards and installs a simulated driver from it. The bank
    // bases of device 0 lie 0x10000 apart, so bank 5 starts at 0xF0050000, which to_string writes
    // in decimal as 4026859520. Bank 4 is the 512-byte global block. Device 1 has banks 0 and 4
    // only.
    void SetUp() override {
        std::string text = "device 0\nsignature 0x9E00\nboardtype 0xE900\n";
        for (int b = 0; b < 9; ++b)
            text += "bank " + std::to_string(b) + " " + std::to_string(0xF0000000ull + b * 0x10000ull) + " " +
                    (b == 4 ? "512" : std::to_string(kBankLength)) + "\n";
        text += "device 1\nsignature 0x9E00\nboardtype 0xE901\nbank 0 0xE0000000 0x1000\nbank 4 0xE0010000 512\n";
        sim = &SimKernelDriver::Install(vhlsim::ParseSimDescription(text));
    }
    // Checks that the services closed every descriptor they opened on either board. The count has
    // to be read while the simulator is still installed, so Uninstall comes last.
    void TearDown() override {
        for (WORD d : {kPcie, kVhlPak}) EXPECT_EQ(0, sim->OpenDescriptors(d)) << "device " << d << " left open";
        SimKernelDriver::Uninstall();
    }

    // Direct access to a board's simulated registers, so a test can preset or inspect them without
    // calling the services under test.
    volatile t_globalRegsTarn& Regs(WORD device) { return sim->Carrier(device).regs(); }
    uint32_t BankSize(int bank) const { return bank == 4 ? 512 : kBankLength; }
    // Reads a word straight from the simulated memory of device 0, low byte first: bytes 34 12
    // give 0x1234. A poke is thereby checked without relying on the peek functions.
    WORD Word(int bank, uint32_t offset) {
        const uint8_t* p = sim->Bank(kPcie, bank);
        return static_cast<WORD>(p[offset] | (p[offset + 1] << 8));
    }
    // Copies all nine banks of device 0 end to end in bank order. Bank 4 therefore starts at
    // 0x40000 and bank 5 at 0x40200, because bank 4 adds just 512 bytes.
    std::vector<uint8_t> Image() {
        std::vector<uint8_t> all;
        for (int b = 0; b < 9; ++b) all.insert(all.end(), sim->Bank(kPcie, b), sim->Bank(kPcie, b) + BankSize(b));
        return all;
    }

    SimKernelDriver* sim = nullptr;
};

// Module 0..3 are banks 0..3, 4..7 banks 5..8, 0xFFFF the global block; the
// lowest offset bit is dropped. Each poke lands on its one word only.
TEST_F(LocalServices, PeekAndPokeReachTheirWord) {
    // The offset is what the caller passes, the word is where the access must land. Offset 0xFFFF
    // of module 7 is the last byte of its bank and falls back to 0xFFFE, the last whole word;
    // 0x1FF does the same in the global block.
    struct Case {
        WORD module;
        DWORD_PTR offset;
        int bank;
        uint32_t word;
    } cases[] = {
        {0, 0x10, 0, 0x10},    {3, 0x21, 3, 0x20},         {4, 0x100, 5, 0x100}, {5, 0x101, 6, 0x100},
        {7, 0xFFFF, 8, 0xFFFE}, {MODULE_4_CODE, 0x1FF, 4, 0x1FE}, {MODULE_4_CODE, 0x40, 4, 0x40},
    };
    WORD value = 0x1111;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.module << " 0x" << std::hex << c.offset);
        // Every case pokes a different value, from 0x2222 up to 0x8888, so a word left by an
        // earlier case can't pass for the new one.
        value += 0x1111;
        const std::vector<uint8_t> before = Image();
        ASSERT_EQ(0, PokeWORDModule_Tarn(kPcie, c.module, c.offset, value));
        EXPECT_EQ(value, Word(c.bank, c.word));
        std::vector<uint8_t> after = Image();
        // Start of the case's bank within the image. For bank 6 it is 0x40000 + 0x200 + 0x10000 =
        // 0x50200, so the word at 0x100 lies at 0x50300.
        uint32_t at = 0;
        for (int b = 0; b < c.bank; ++b) at += BankSize(b);
        // Puts the two poked bytes back to their old values, after which the images must be equal
        // in every byte of every bank.
        after[at + c.word] = before[at + c.word];
        after[at + c.word + 1] = before[at + c.word + 1];
        EXPECT_TRUE(before == after) << "a byte beside the word changed";
        WORD read = 0;
        EXPECT_EQ(0, PeekWORDModule_Tarn(kPcie, c.module, c.offset, &read));
        EXPECT_EQ(value, read);
    }

    // The calls without a module number address the global block. The odd offset 0x23 drops to
    // 0x22, where TMprescale lies, and the peek at 0x22 has to find the same word.
    EXPECT_EQ(0, PokeWORD_Tarn(kPcie, 0x23, 0xCAFE));
    EXPECT_EQ(0xCAFE, Regs(kPcie).TMprescale);
    WORD read = 0;
    EXPECT_EQ(0, PeekWORD_Tarn(kPcie, 0x22, &read));
    EXPECT_EQ(0xCAFE, read);

    WORD words[3] = {0xA1, 0xA2, 0xA3};
    EXPECT_EQ(0, PokeWORDBuffer_Tarn(kPcie, 0x1F9, words, 3)) << "0x1F8..0x1FD is inside the block";
    EXPECT_EQ(0xA1, Word(4, 0x1F8));
    EXPECT_EQ(0xA3, Word(4, 0x1FC));
    // Written from the odd offset 0x1F9 and read back from the even 0x1F8, the three words must
    // match, which shows that the buffer calls round down as the single-word calls do.
    WORD back[3] = {};
    EXPECT_EQ(0, PeekWORDBuffer_Tarn(kPcie, 0x1F8, back, 3));
    EXPECT_EQ(0, std::memcmp(words, back, sizeof words));
}

// Module numbers that name no position are refused before the device is
// touched; a word outside its bank is refused without any write.
TEST_F(LocalServices, PeekAndPokeRefusals) {
    // Offset kBankLength + 1 still lies outside after rounding down to 0x10000. The all-ones
    // offset would wrap to 0 if the word's two bytes were added to it without a check, and 1
    // shifted by 40 would become offset 0 if cut to 32 bits.
    struct Case {
        WORD module;
        DWORD_PTR offset;
        int rc;
    } cases[] = {
        {8, 0, emodnum},
        {0x10, 0, emodnum},
        {0xFFFE, 0, emodnum},
        {0, kBankLength, ekernelbadparam},
        {7, kBankLength + 1, ekernelbadparam},
        {MODULE_4_CODE, 0x200, ekernelbadparam},
        {MODULE_4_CODE, ~DWORD_PTR{0}, ekernelbadparam},
        {2, DWORD_PTR{1} << 40, ekernelbadparam},
    };
    // Taken once before both loops and compared after them, so one check covers every refused
    // poke.
    const std::vector<uint8_t> image = Image();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.module << " 0x" << std::hex << c.offset);
        // Cleared per case, so that an empty log speaks for this case's two calls alone. Just the
        // module refusals are held to it; a bad offset may reach the driver.
        sim->ClearLog();
        // A refused peek must leave the caller's variable alone, so this marker has to survive.
        WORD read = 0x5555;
        EXPECT_EQ(c.rc, PokeWORDModule_Tarn(kPcie, c.module, c.offset, 0xDEAD));
        EXPECT_EQ(c.rc, PeekWORDModule_Tarn(kPcie, c.module, c.offset, &read));
        EXPECT_EQ(0x5555, read);
        if (c.rc == emodnum) {
            EXPECT_TRUE(sim->Log().empty());
        }
        // The calls without a module number must refuse the same global-block offsets with the
        // same code.
        if (c.module == MODULE_4_CODE) {
            EXPECT_EQ(c.rc, PokeWORD_Tarn(kPcie, c.offset, 0xDEAD));
            EXPECT_EQ(c.rc, PeekWORD_Tarn(kPcie, c.offset, &read));
        }
    }

    // Three words at 0x1FC would end at 0x201, and 257 words are 514 bytes against 512. 0x7FFFFFFF
    // words at offset 2 make 0xFFFFFFFE + 2, which wraps to 0 in 32 bits, so the end must not be
    // computed in that width. Even a count of zero is refused when its offset lies outside the
    // block.
    struct BufferCase {
        DWORD_PTR offset;
        int words;
    } buffers[] = {{0x1FC, 3}, {0, 257}, {0, -1}, {2, 0x7FFFFFFF}, {~DWORD_PTR{0}, 1}, {0x202, 0}};
    for (const BufferCase& c : buffers) {
        SCOPED_TRACE(testing::Message() << std::hex << c.offset << " " << std::dec << c.words);
        std::vector<WORD> data(300, 0xDEAD);
        EXPECT_EQ(ekernelbadparam, PokeWORDBuffer_Tarn(kPcie, c.offset, data.data(), c.words));
        EXPECT_EQ(ekernelbadparam, PeekWORDBuffer_Tarn(kPcie, c.offset, data.data(), c.words));
        // The first element still holds its fill value, so the refused peek copied nothing to the
        // front of the buffer.
        EXPECT_EQ(0xDEAD, data[0]);
    }
    EXPECT_TRUE(image == Image()) << "a refused poke wrote";

    WORD w = 0;
    EXPECT_EQ(eopenkernel, PokeWORD_Tarn(kNoNode, 0, 1));
    EXPECT_EQ(eopenkernel, PeekWORDModule_Tarn(kNoNode, 0, 0, &w));
}

TEST_F(LocalServices, ResetsWriteSoftwareReset) {
    // Modules 0 to 3 use bits 0 to 3 and modules 4 to 7 use bits 5 to 8, so module 4 gives 0x0020.
    // Bit 4 is skipped: 0x0010 is the word the box test expects for resetting all time tags.
    const WORD expected[8] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0020, 0x0040, 0x0080, 0x0100};
    for (WORD m = 0; m < 8; ++m) {
        // Zeroed before each call, so that the value found was written by this call and not left
        // by the module before it.
        Regs(kPcie).softwareReset = 0;
        EXPECT_EQ(0, Reset_Module_Tarn(kPcie, m));
        EXPECT_EQ(expected[m], Regs(kPcie).softwareReset) << "module " << m;
    }
    Regs(kPcie).softwareReset = 0;
    sim->ClearLog();
    EXPECT_EQ(emodnum, Reset_Module_Tarn(kPcie, 8));
    EXPECT_TRUE(sim->Log().empty());
    EXPECT_EQ(0, Regs(kPcie).softwareReset);

    EXPECT_EQ(0, Reset_Timetags_On_All_Modules_Tarn(kPcie));
    EXPECT_EQ(VHLTARNPCI_GLOBAL_TTAG_RESET, Regs(kPcie).softwareReset);
    EXPECT_EQ(eopenkernel, Reset_Timetags_On_All_Modules_Tarn(kNoNode));
}

TEST_F(LocalServices, TimeTagSource) {
    // A source other than the two clocks is refused before the driver is used, which the empty log
    // shows.
    sim->ClearLog();
    EXPECT_EQ(einvalttagsource, Select_Time_Tag_Source_Tarn(kPcie, 2));
    EXPECT_TRUE(sim->Log().empty());

    WORD source = 0x5555;
    EXPECT_EQ(0, Select_Time_Tag_Source_Tarn(kPcie, VHLTARN_EXTERNAL_CLOCK));
    EXPECT_EQ(1, Regs(kPcie).clocksourceSelect);
    EXPECT_EQ(0, Get_Time_Tag_Source_Tarn(kPcie, &source));
    EXPECT_EQ(1, source);
    EXPECT_EQ(0, Select_Time_Tag_Source_Tarn(kPcie, VHLTARN_INTERNAL_CLOCK));
    EXPECT_EQ(0, Regs(kPcie).clocksourceSelect);
    // The result must be 0 for 0xFFFF, so the register can't simply be masked to its lowest bit,
    // which would give 1.
    Regs(kPcie).clocksourceSelect = 0xFFFF;
    EXPECT_EQ(0, Get_Time_Tag_Source_Tarn(kPcie, &source));
    EXPECT_EQ(0, source);

    // On a refusing board the register and the caller's variable both have to keep their markers,
    // 0x1234 and 0x5555.
    Regs(kVhlPak).clocksourceSelect = 0x1234;
    source = 0x5555;
    EXPECT_EQ(enotforvhlpak, Select_Time_Tag_Source_Tarn(kVhlPak, VHLTARN_EXTERNAL_CLOCK));
    EXPECT_EQ(0x1234, Regs(kVhlPak).clocksourceSelect);
    EXPECT_EQ(enotforvhlpak, Get_Time_Tag_Source_Tarn(kVhlPak, &source));
    EXPECT_EQ(0x5555, source);
    EXPECT_EQ(eopenkernel, Get_Time_Tag_Source_Tarn(kNoNode, &source));
}

TEST_F(LocalServices, BlockTransferCapabilities) {
    // Repetitive transfers begin at a revision that depends on the type: 21 for 0xE900, 17 for
    // 0xE906 and 22 for 0xE950, each tested on both sides of the step. 0xE664 has them from
    // revision 0, while the types listed with 99 don't have them even there. The 0xEBxx types that
    // support DMA still report a maximum size of 0, so a size of 0 doesn't by itself mean no DMA.
    struct Case {
        WORD type, revision;
        BOOL dma, repetitive;
        unsigned long size;
    } cases[] = {
        {0xE900, 20, TRUE, FALSE, 4096}, {0xE900, 21, TRUE, TRUE, 4096}, {0xE906, 16, TRUE, FALSE, 4096},
        {0xE906, 17, TRUE, TRUE, 4096},  {0xE950, 21, TRUE, FALSE, 4096}, {0xE950, 22, TRUE, TRUE, 4096},
        {0xE664, 0, TRUE, TRUE, 4096},   {0xE394, 99, TRUE, FALSE, 4096}, {0xE901, 99, TRUE, FALSE, 4096},
        {0xE964, 99, TRUE, FALSE, 4096}, {0xEB00, 99, TRUE, FALSE, 0},    {0xEB01, 0, TRUE, FALSE, 0},
        {0xEB0A, 0, TRUE, FALSE, 0},     {0xEB1A, 0, TRUE, FALSE, 0},     {0xEB50, 0, TRUE, FALSE, 0},
        {0xE908, 99, FALSE, FALSE, 0},   {0xEB07, 99, FALSE, FALSE, 0},   {0x4000, 99, FALSE, FALSE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.type << " rev " << std::dec << c.revision);
        // One simulated board plays all the types in turn, so the answers must follow the
        // registers as they stand at each call and not a type remembered from an earlier one.
        Regs(kPcie).boardType = c.type;
        Regs(kPcie).fpgaRevision = c.revision;
        // Starts at 1, so an expected 0 must really have been written by the call.
        unsigned long size = 1;
        EXPECT_EQ(c.dma, IsDMASupported_Tarn(kPcie));
        EXPECT_EQ(c.repetitive, IsRepetitiveDMASupported_Tarn(kPcie));
        EXPECT_EQ(0, Get_MaxDMABufferSize_Tarn(kPcie, &size));
        EXPECT_EQ(c.size, size);
    }
    unsigned long size = 1;
    EXPECT_FALSE(IsDMASupported_Tarn(kNoNode));
    EXPECT_FALSE(IsRepetitiveDMASupported_Tarn(kNoNode));
    EXPECT_EQ(eopenkernel, Get_MaxDMABufferSize_Tarn(kNoNode, &size));
    // The size is set to 0 even when the device can't be opened.
    EXPECT_EQ(0u, size);

    // These two questions depend on the type number alone and need no device. 0xE000 and 0xEFFF
    // are the ends of the accepted range, while 0xD000 and 0xF000 in the next loop lie outside it.
    for (WORD type : {0xE000, 0xE394, 0xEFFF}) EXPECT_TRUE(IsPciExpress_Tarn(type) && IsExpressCard_Tarn(type));
    for (WORD type : {0x9000, 0xD000, 0xF000, 0x5508})
        EXPECT_FALSE(IsPciExpress_Tarn(type) || IsExpressCard_Tarn(type));
}

// What only boxes have: a local device is refused and left alone.
TEST_F(LocalServices, BoxServicesRefuseLocalDevices) {
    sim->ClearLog();
    EXPECT_EQ(eunsupportedfeature, OpenRimoDevice_Tarn(kPcie));
    // Releasing a device whose open was refused must be harmless, leaving its whole-box slot
    // unallocated.
    ReleaseRimoDevice_Tarn(kPcie);
    EXPECT_EQ(0, remoteDevices[REMOTE_WHOLE_BOX_SLOT_BASE + kPcie].allocated);
    t_INSTANCE_EXTENDED_VHLRIMOINFO info;
    // Filled with 0xEE so that the comparison with a zeroed structure proves that the call clears
    // its output even when it refuses the device.
    std::memset(&info, 0xEE, sizeof info);
    EXPECT_EQ(enotremotedevice, Get_Extended_Rimo_Info(kPcie, &info));
    const t_INSTANCE_EXTENDED_VHLRIMOINFO zero{};
    EXPECT_EQ(0, std::memcmp(&zero, &info, sizeof info));
    // Checked before the SendGorlCommand_Tarn call, so the empty log covers just the open, the
    // release and the information request.
    EXPECT_TRUE(sim->Log().empty());
    char response[8] = "";
    char command[] = "ID?";
    EXPECT_EQ(enotgorldevice, SendGorlCommand_Tarn(kPcie, command, 100, response));
}

// ---------------------------------------------------------------------------
// Rimo boxes: the emulator on 127.0.0.1, listed as NET devices 5 to 8, all of
// them the same box.

class RemoteServices : public ::testing::Test {
protected:
    // Four device numbers for one box let a test look the same box up under a number not used
    // before, as the failed-read test does with kBox + 1.
    static constexpr WORD kBox = 5;
    static constexpr int kDevices = 4;

    // Starts the emulated box, then collects one registry entry per device number and writes them
    // together. The debug byte set here is the 0x5A that GlobalWordWrite expects as the eighth
    // byte of a request.
    void SetUp() override {
        iniOptions.option_MsgHeader_DebugByte = 0x5A;  // a fixed byte in every version-1 header
        link = std::make_unique<vhltest::BoxOnLink>(vhltest::Link::Net, vhlsim::defaultBoxDescription(), kBox);
        box = &link->core();
        std::string registry;
        for (int dev = kBox; dev < kBox + kDevices; ++dev) registry += link->RegistryEntryAs(dev);
        vhltest::WriteRegistry(registry);
    }
    // Injected faults are removed first. The slots are then checked while the box still exists;
    // those without remoteAccess belong to no box and are not counted. After link.reset() the box
    // pointer must not be used.
    void TearDown() override {
        box->faults().clear();
        for (int slot = 0; slot < NUM_REMOTE_DEVICES; ++slot)
            EXPECT_FALSE(remoteDevices[slot].allocated && remoteDevices[slot].remoteAccess)
                << "slot " << slot << " left open";
        link.reset();
    }

    // Returns copies of the data-channel log entries in one direction, seen from the box: In for
    // requests it received, Out for its replies.
    std::vector<vhlsim::LogEntry> Entries(vhlsim::Direction direction) const {
        std::vector<vhlsim::LogEntry> out;
        for (const vhlsim::LogEntry& e : box->log().entries())
            if (e.direction == direction && e.channel == vhlsim::Channel::Data) out.push_back(e);
        return out;
    }
    // Data-channel requests the box received, as headers.
    std::vector<vhlsim::wire::Header> Requests() const {
        std::vector<vhlsim::wire::Header> out;
        for (const vhltest::BoxRequest& r : link->received(vhlsim::Channel::Data)) out.push_back(r.header);
        return out;
    }
    // The write requests among log entries, byte for byte.
    template <typename Log>
    static std::vector<std::vector<uint8_t>> WritesIn(const Log& entries) {
        std::vector<std::vector<uint8_t>> out;
        for (const vhlsim::LogEntry& e : entries) {
            // Replies and other channels are skipped, and so is an entry whose header can't be
            // decoded. The kWrite flag then separates writes from reads.
            if (e.direction != vhlsim::Direction::In || e.channel != vhlsim::Channel::Data) continue;
            auto h = vhlsim::wire::decodeHeader(e.bytes.data(), e.bytes.size());
            if (h && h->has(vhlsim::wire::kWrite)) out.push_back(e.bytes);
        }
        return out;
    }
    // Writes have no reply: the box may serve one after the call returned, so
    // wait until it has served n of them (the log holds what was served).
    std::vector<std::vector<uint8_t>> WaitForWrites(size_t n) const {
        // Waits at most two seconds and ignores whether the wait succeeded: after a timeout the
        // list is merely shorter, and the caller's own checks fail. The count n runs from the last
        // clearing of the log, not from the previous call.
        box->log().waitFor([n](const std::deque<vhlsim::LogEntry>& e) { return WritesIn(e).size() >= n; },
                           std::chrono::seconds(2));
        return WritesIn(box->log().entries());
    }

    std::unique_ptr<vhltest::BoxOnLink> link;
    // Points into the object that link owns and is valid only as long as link holds it.
    vhlsim::BoxCore* box = nullptr;
};

// A version-1 word write of module 4: command 0x201C, one element, the
// offset in three bytes and the debug byte, then the word.
std::vector<uint8_t> GlobalWordWrite(uint8_t offset, WORD value) {
    // Multi-byte fields go low byte first, so selecting source 1 at offset 0x10 gives 1C 20 01 00
    // 10 00 00 5A 01 00. The offset parameter is one byte wide, which limits this helper to
    // offsets below 0x100.
    return {0x1C, 0x20, 0x01, 0x00, offset, 0x00, 0x00, 0x5A,
            static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

TEST_F(RemoteServices, ResetsSendTheirWordToSoftwareReset) {
    // The values follow the same bit layout as on a local board: module 6 is bit 7, module 4 is
    // bit 5, and the reset of all time tags takes bit 4 between them.
    struct Case {
        int module;  // -1: all time tags
        WORD value;
    } cases[] = {{2, 0x0004}, {6, 0x0080}, {4, 0x0020}, {-1, 0x0010}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        // Without this the write of the previous case would satisfy the wait at once and be
        // compared with the wrong value.
        box->log().clear();
        EXPECT_EQ(0, c.module < 0 ? Reset_Timetags_On_All_Modules_Tarn(kBox)
                                  : Reset_Module_Tarn(kBox, static_cast<WORD>(c.module)));
        const auto writes = WaitForWrites(1);
        ASSERT_EQ(1u, writes.size());
        EXPECT_EQ(GlobalWordWrite(0x02, c.value), writes[0]);
    }
    box->log().clear();
    // The module number is checked before anything goes to the box, so neither channel shows an
    // entry.
    EXPECT_EQ(emodnum, Reset_Module_Tarn(kBox, 8));
    EXPECT_TRUE(box->log().entries().empty());
}

// The box answers from its cache entry, which follows a selection that the
// box took and keeps its value when the write was lost.
TEST_F(RemoteServices, TimeTagSourceFollowsSelection) {
    WORD source = 0x5555;
    // The first question fills the cache entry for this box, so the later ones can be answered
    // without traffic.
    ASSERT_EQ(0, Get_Time_Tag_Source_Tarn(kBox, &source));
    EXPECT_EQ(0, source);

    box->log().clear();
    EXPECT_EQ(einvalttagsource, Select_Time_Tag_Source_Tarn(kBox, 2));
    EXPECT_TRUE(box->log().entries().empty());

    EXPECT_EQ(0, Select_Time_Tag_Source_Tarn(kBox, VHLTARN_EXTERNAL_CLOCK));
    const auto writes = WaitForWrites(1);
    ASSERT_EQ(1u, writes.size());
    EXPECT_EQ(GlobalWordWrite(0x10, 1), writes[0]);
    // Besides the request's bytes, the box's own memory is checked: the word at 0x10 of module 4
    // holds the selected source.
    EXPECT_EQ(1, box->readWord(4, 0x10));

    box->log().clear();
    EXPECT_EQ(0, Get_Time_Tag_Source_Tarn(kBox, &source));
    EXPECT_EQ(1, source);
    EXPECT_TRUE(box->log().entries().empty()) << "answered from the cache";

    box->faults().inject(vhlsim::Fault::silence());
    // The selection fails while the box is silent, so the cached source must stay external.
    // Updating the cache before the outcome is known would make the next question return 0.
    EXPECT_LT(Select_Time_Tag_Source_Tarn(kBox, VHLTARN_INTERNAL_CLOCK), 0);
    box->faults().clear();
    EXPECT_EQ(0, Get_Time_Tag_Source_Tarn(kBox, &source));
    EXPECT_EQ(1, source);
}

TEST_F(RemoteServices, ExtendedInfoFromTheCache) {
    // CommOptions joins two words with the higher one at 0x106, giving 0xABCD0001. The MAC and IP
    // words hold their first byte in the high half: 0x00A1 prints as 00:A1 and 0xC0A8 as 192.168.
    // Revision words 3 and 12 become 3.12.
    const std::pair<uint32_t, WORD> regs[] = {
        {0x104, 0x0001}, {0x106, 0xABCD}, {0x10E, 4242},  {0x11C, 3},      {0x11E, 12},     {0x130, 0x0003},
        {0x1E2, 0x00A1}, {0x1E4, 0xB2C3}, {0x1E6, 0xD4E5}, {0x1F0, 0xC0A8}, {0x1F2, 0x0102},
    };
    // The box has to be prepared before the first lookup, since later changes to its memory don't
    // reach a filled cache entry.
    for (const auto& r : regs) box->writeWord(4, r.first, r.second);

    t_INSTANCE_EXTENDED_VHLRIMOINFO info;
    // Fields the call failed to fill would still show 0xEE, and so would the reserved bytes, which
    // are expected to be zero.
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_EQ(0, Get_Extended_Rimo_Info(kBox, &info));
    EXPECT_EQ(0xABCD0001u, info.CommOptions);
    EXPECT_EQ(4242, info.SerialNumber);
    EXPECT_STREQ("3.12", info.RimoControlFwStr);
    EXPECT_EQ(0x0003, info.OptionsReg);
    EXPECT_STREQ("00:A1:B2:C3:D4:E5", info.MACaddrStr);
    EXPECT_STREQ("192.168.1.2", info.IPaddrStr);
    for (char c : info.reserved) EXPECT_EQ(0, c);

    // The serial number changes in the box, yet the second answer must equal the first in every
    // byte and still say 4242.
    box->writeWord(4, 0x10E, 1);
    box->log().clear();
    t_INSTANCE_EXTENDED_VHLRIMOINFO again;
    ASSERT_EQ(0, Get_Extended_Rimo_Info(kBox, &again));
    EXPECT_EQ(0, std::memcmp(&info, &again, sizeof info));
    EXPECT_TRUE(box->log().entries().empty()) << "the box is read once per process";
}

// A reply lost on the second read of a lookup: the entry is given back, so
// the box is read afresh later instead of being cached as zeros.
TEST_F(RemoteServices, FailedReadLeavesTheCacheEntryFree) {
    ASSERT_EQ(0, Lookup_Rimo_Info_Tarn(kBox));
    // Counts the replies one complete lookup takes, so the fault can be set to swallow the last.
    // With two replies, after(1) lets the first through and drops the second.
    const size_t replies = Entries(vhlsim::Direction::Out).size();
    ASSERT_GE(replies, 2u);

    // Let every reply of the next lookup through except its last one.
    box->faults().inject(
        vhlsim::Fault::silence().on(vhlsim::Channel::Data).after(static_cast<unsigned>(replies - 1)));
    box->log().clear();
    EXPECT_LT(Lookup_Rimo_Info_Tarn(kBox + 1), 0);
    // The box logs a request even when its reply is suppressed, so the last request shows which
    // read failed: the one at 0x100, whose area holds the serial number and firmware words set
    // below.
    const auto requests = Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(0x100u, requests.back().offset) << "the second read failed";
    box->faults().clear();

    // These values are set after the failed lookup, so finding them in the result proves a fresh
    // read.
    box->writeWord(4, 0x10E, 77);  // SerialNumber
    box->writeWord(4, 0x11C, 3);   // firmware revision
    box->writeWord(4, 0x11E, 12);
    box->log().clear();
    t_INSTANCE_EXTENDED_VHLRIMOINFO info;
    EXPECT_EQ(0, Get_Extended_Rimo_Info(kBox + 1, &info));
    EXPECT_EQ(77, info.SerialNumber);
    EXPECT_STREQ("3.12", info.RimoControlFwStr);
    EXPECT_FALSE(Requests().empty()) << "the box is read again";
    // kBox got 0 from its lookup, and kBox + 1 now gets 1, the next entry. If the failed lookup
    // had kept its entry, the repeated one could not have received that number.
    EXPECT_EQ(1, Lookup_Rimo_Info_Tarn(kBox + 1)) << "the entry given back is taken again";
}

TEST_F(RemoteServices, PeekAndPokeOfBoxMemory) {
    EXPECT_EQ(0, PokeWORDModule_Tarn(kBox, 1, 0x40, 0xBEEF));
    // The poke returns without a reply, so the box's memory may be inspected only once the write
    // has been served. A peek needs no such wait, because it comes back with the box's answer.
    WaitForWrites(1);
    EXPECT_EQ(0xBEEF, box->readWord(1, 0x40));
    WORD w = 0;
    EXPECT_EQ(0, PeekWORDModule_Tarn(kBox, 1, 0x40, &w));
    EXPECT_EQ(0xBEEF, w);
    EXPECT_EQ(0, PeekWORD_Tarn(kBox, 0x32, &w));
    EXPECT_EQ(VHL_BRDTYPE_RIMO2, w);
    EXPECT_EQ(0, PokeWORD_Tarn(kBox, 0x22, 7));
    // The log isn't cleared between the pokes, so the awaited total rises to 2 here and to 3
    // below. Peeks are reads and don't count, and the two-word buffer counts as one write.
    WaitForWrites(2);
    EXPECT_EQ(7, box->readWord(4, 0x22));

    WORD words[2] = {0x1234, 0x5678};
    EXPECT_EQ(0, PokeWORDBuffer_Tarn(kBox, 0x24, words, 2));
    WaitForWrites(3);
    EXPECT_EQ(0x1234, box->readWord(4, 0x24));
    EXPECT_EQ(0x5678, box->readWord(4, 0x26));
    WORD back[2] = {};
    EXPECT_EQ(0, PeekWORDBuffer_Tarn(kBox, 0x24, back, 2));
    EXPECT_EQ(0x5678, back[1]);

    box->log().clear();
    EXPECT_EQ(emodnum, PokeWORDModule_Tarn(kBox, 8, 0, 1));
    EXPECT_TRUE(box->log().entries().empty());
    // Silence now hits a read that worked earlier in this test. TearDown removes the fault.
    box->faults().inject(vhlsim::Fault::silence());
    EXPECT_LT(PeekWORD_Tarn(kBox, 0x32, &w), 0) << "a lost reply is an error, not a value";
}

TEST_F(RemoteServices, WholeBoxOpenAndRelease) {
    // A whole-box open uses a slot fixed by the device number, not the first free one, and is
    // entered under module 4.
    const int slot = REMOTE_WHOLE_BOX_SLOT_BASE + kBox;
    ASSERT_EQ(0, OpenRimoDevice_Tarn(kBox));
    // A reference into the global table, so the checks after the release and after the failed open
    // see the slot's current state.
    const t_RemoteDeviceInfo& entry = remoteDevices[slot];
    EXPECT_EQ(1, entry.allocated);
    EXPECT_TRUE(entry.remoteAccess);
    EXPECT_EQ(kBox, entry.currentDeviceNum);
    EXPECT_EQ(4, entry.currentModuleNum);
    // Reads the board type through the slot itself, which shows that the opened entry is usable
    // for raw memory access.
    EXPECT_EQ(VHL_BRDTYPE_RIMO2, b2drmReadWordFromDpr(0x32, "boardType", slot));
    ReleaseRimoDevice_Tarn(kBox);
    EXPECT_EQ(0, entry.allocated);
    EXPECT_EQ(REMOTE_FREE_NUM, entry.currentDeviceNum);

    box->faults().inject(vhlsim::Fault::silence());
    // An open that gets no answer must give its slot back, or the slot would stay taken with no
    // successful open to match a release.
    EXPECT_LT(OpenRimoDevice_Tarn(kBox), 0);
    EXPECT_EQ(0, entry.allocated);
}

TEST_F(RemoteServices, BoxesHaveNoBlockTransfers) {
    unsigned long size = 1;
    EXPECT_FALSE(IsDMASupported_Tarn(kBox));
    EXPECT_FALSE(IsRepetitiveDMASupported_Tarn(kBox));
    // For a box the size question succeeds and answers 0, whereas a device that can't be opened
    // yields eopenkernel.
    EXPECT_EQ(0, Get_MaxDMABufferSize_Tarn(kBox, &size));
    EXPECT_EQ(0u, size);
}

}  // namespace
