// Board and module identification on simulated local boards and on an
// emulated Rimo box: the board and module code tables, the module information
// words of both groups, the 32-bit flag, the family rules, the Ethernet
// variant, time tags, the checks that stop reads outside a bank, and the
// remote-box cache.
#include "vhltarn.h"

#include "Bridge2DeviceRawMemory.h"
#include "deviceio.h"
#include "tarn_errors.h"

#include "BoxOnLink.h"
#include "SimKernelDriver.h"
#include "TestSupport.h"
#include "emulator/BoxCore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using vhlsim::SimCall;
using vhlsim::SimKernelDriver;

constexpr WORD kTarnPci = 0;     // boardType 0, signature 0x9005
constexpr WORD kBadBoard = 1;    // boardType 0x1234
constexpr WORD kPcie = 2;        // registers set by each test
constexpr WORD kShortBank = 3;   // a 429 module in a bank too short for its ID word
// The board description has no device 9, so opening it fails with eopenkernel.
constexpr WORD kNoNode = 9;

// Every bank of a board 64 KB long, bank b at base + b * 64 KB.
std::string Banks(uint64_t base) {
    // Module positions 0 to 3 use banks 0 to 3 and positions 4 to 7 use banks 5 to 8, because bank
    // 4 is the 512-byte global register block. With base 0xF0000000, position 4 lies in bank 5 at
    // 0xF0050000.
    std::string s;
    for (int b = 0; b < 9; ++b) {
        char line[64];
        std::snprintf(line, sizeof line, "bank %d 0x%llX %s\n", b,
                      static_cast<unsigned long long>(base + b * 0x10000ull), b == 4 ? "512" : "0x10000");
        s += line;
    }
    return s;
}

// Device 0 has no boardtype line, so its signature alone must identify it. Device 2 lists no
// modules, which leaves its information words for the tests to set. Device 3 holds module code 4,
// whose ID word is at 0xFFFC, in a bank of only 0x1000 bytes.
std::string Boards() {
    return "device 0\nsignature 0x9005\n"
           "module 0 0x1E4\nmodule 1 0x0A\nmodule 2 0x1A\nmodule 3 0x1F\n"
           "module 4 0x0D\nmodule 5 0x2D\nmodule 6 0x03\nmodule 7 0x00\n" +
           Banks(0xF0000000) +
           "device 1\nsignature 0x9000\nboardtype 0x1234\nbank 0 0xE0000000 0x1000\nbank 4 0xE0001000 512\n"
           "device 2\nsignature 0x9E00\nboardtype 0xE900\n" +
           Banks(0xF1000000) +
           "device 3\nsignature 0x9000\nmodule 0 0x04\nbank 0 0xE1000000 0x1000\nbank 4 0xE1010000 512\n";
}

class Identification : public ::testing::Test {
protected:
    void SetUp() override { sim = &SimKernelDriver::Install(vhlsim::ParseSimDescription(Boards())); }
    void TearDown() override { SimKernelDriver::Uninstall(); }

    volatile t_globalRegsTarn& Regs(WORD device) { return sim->Carrier(device).regs(); }
    // Takes a bank number, not a module position: position 5 is bank 6. The word is stored low
    // byte first, one byte at a time, and the offset is not checked against the bank's length.
    void SetWord(WORD device, int bank, uint32_t offset, uint16_t value) {
        uint8_t* p = sim->Bank(device, bank);
        p[offset] = static_cast<uint8_t>(value);
        p[offset + 1] = static_cast<uint8_t>(value >> 8);
    }
    // Clears a full 64 KB, so it may be used only on banks of that length: not on bank 4, and not
    // on devices 1 and 3, whose banks are shorter.
    void ClearBank(WORD device, int bank) { std::memset(sim->Bank(device, bank), 0, 0x10000); }

    // Every local call closes what it opened, also when it fails.
    void ExpectAllClosed() {
        for (WORD d : {kTarnPci, kBadBoard, kPcie, kShortBank}) EXPECT_EQ(0, sim->OpenDescriptors(d)) << "device " << d;
    }

    SimKernelDriver* sim = nullptr;
};

// With boardType 0 the type comes from the signature's family, not from the exact code: 0x9005
// answers as VHL-TarnPCI with 4 positions, though a boardType of 0x9005 has its own row in
// kBoardTable. The unique ID comes from the low bits of the signature, here 5.
TEST_F(Identification, BoardOfSignatureOnly) {
    Regs(kTarnPci).fpgaRevision = 0x21;
    WORD type = 0, id = 0, rev = 0;
    // The preset -1 is not a possible answer, so a call that returns 0 without storing a count is
    // noticed.
    int positions = -1;
    // 23 characters hold the longest name of kBoardTable, "VHL-1553PCMCIA-B (QRL)", which is 22
    // characters and the terminator.
    char name[23];
    EXPECT_EQ(0, Get_TarnBoard_Type(kTarnPci, &type));
    EXPECT_EQ(VHLTARN_BRDTYPE_PCI, type);
    EXPECT_EQ(0, Get_TarnBoard_Name(kTarnPci, name));
    EXPECT_STREQ("VHL-TarnPCI", name);
    EXPECT_EQ(0, Get_TarnBoard_NumModulesSupported(kTarnPci, &positions));
    EXPECT_EQ(4, positions);
    EXPECT_EQ(0, Get_UniqueID_PTarn(kTarnPci, &id));
    EXPECT_EQ(5, id);
    EXPECT_EQ(0, Get_TarnInterface_Rev(kTarnPci, &rev));
    EXPECT_EQ(0x21, rev);
    EXPECT_FALSE(IsRimoFamilyDevice_Tarn(kTarnPci));
    ExpectAllClosed();
}

TEST_F(Identification, BoardsThatFail) {
    // The three devices fail at different stages: kBadBoard opens but is refused by the
    // verification, kNoNode cannot be opened, and MAX_DEVICES is the first number out of range.
    // Each call has to pass on the code of its own stage.
    struct Case {
        WORD device;
        int rc;
    } cases[] = {{kBadBoard, eunrecognizedboard}, {kNoNode, eopenkernel}, {MAX_DEVICES, ekernelbadparam}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // The type keeps its preset on failure, while the name, the number of positions and the
        // module information are set to their "nothing found" values. Callers may therefore print
        // the name without looking at the return code.
        WORD type = 0x5555, id = 0x5555;
        int positions = -1;
        char name[23];
        EXPECT_EQ(c.rc, Get_TarnBoard_Type(c.device, &type));
        EXPECT_EQ(0x5555, type) << "stored only for a board that verifies";
        EXPECT_EQ(c.rc, Get_TarnBoard_Name(c.device, name));
        EXPECT_STREQ("No Board Recognized", name);
        EXPECT_EQ(c.rc, Get_TarnBoard_NumModulesSupported(c.device, &positions));
        EXPECT_EQ(0, positions);
        EXPECT_EQ(c.rc, Get_UniqueID_PTarn(c.device, &id));
        t_ModuleInfo info;
        EXPECT_EQ(c.rc, Get_TarnModule_Info(c.device, 0, &info));
        EXPECT_STREQ("(no module found)", info.moduleNameStr);
        EXPECT_EQ(VHLTARN_MODTYPE_NONE, info.moduleType);
    }
    ExpectAllClosed();
}

// A boardType other than 0 decides alone, and the signature counts only when the type is 0. So
// 0xEB50 passes in spite of signature 0x1234, and 0x9001 is refused although its signature 0x9000
// would pass with type 0.
TEST(VerifyTarnSeriesBoard, AcceptsTheTarnFamilies) {
    struct Case {
        WORD boardType, boardSigId;
        int rc;
    } cases[] = {
        {0x4000, 0x0000, 0},  {0x81CC, 0x0000, 0},  {0xEB50, 0x1234, 0}, {0x9001, 0x9000, eunrecognizedboard},
        {0x5502, 0x9000, eunrecognizedboard},       {0x0000, 0x9E0F, 0}, {0x0000, 0xB003, 0},
        {0x0000, 0xBE00, 0},  {0x0000, 0xAF01, 0},  {0x0000, 0x9000, 0}, {0x0000, 0x9100, eunrecognizedboard},
        {0x0000, 0xE900, eunrecognizedboard},       {0x0000, 0x0000, eunrecognizedboard},
    };
    for (const Case& c : cases) {
        t_globalRegsTarn regs{};
        regs.boardType = c.boardType;
        regs.boardSigId = c.boardSigId;
        EXPECT_EQ(c.rc, VerifyTarnSeriesBoard(&regs)) << std::hex << c.boardType << " " << c.boardSigId;
    }
    // A null register pointer is reported as a failed mapping, not as an unknown board.
    EXPECT_EQ(ekernelcantmap, VerifyTarnSeriesBoard(nullptr));
}

// In RemoteBoardTable a row with 0 positions stands for a code that the library does not know, and
// the expected return code is derived from that.
struct BoardRow {
    WORD code;
    const char* name;
    int positions;
};

// VerifiesLocally splits these rows between two tests: BoardTableOfLocalBoards checks names on a
// local board, and RemoteBoardTable checks the remaining codes through a box. A name need not be
// unique: 0x900A and 0xB00A share one but differ in positions, 4 against 6.
const BoardRow kBoardTable[] = {
    {0x000B, "KOR-429PCMCIA", 1},      {0x000C, "VHL-1553PCMCIA-B (QRL)", 1}, {0x000D, "VHL-1553PCMCIA-EP", 1},
    {0x0014, "VHL-1553PCMCIA-Qz", 2},  {0x1394, "VHL-1394PCI", 3},            {0x9000, "VHL-TarnPCI", 4},
    {0x9001, "VHL-TarncPCI", 4},       {0x9002, "VHL-1553PCI-QRL", 4},        {0x9003, "VHL-1553cPCI-QRL", 4},
    {0x9004, "VHL-1553PMC-QRL", 4},    {0x9005, "KOR-429PMC-Zel", 2},         {0x9006, "VHL-WembPCI", 2},
    {0x9007, "VHL-TarnP104Plus", 5},   {0x9008, "VHL-TarnPCI-HC", 2},         {0x9009, "VHL-708PMC", 2},
    {0x900A, "VHL-1553PMC-Qz", 4},     {0x900D, "VHL-DiscretePCI", 4},        {0x9011, "KOR-429mPCI-Zel", 1},
    {0x5502, "VHL-RIMO", 3},           {0x5505, "VHL-RRIMO", 3},              {0x5507, "VHL-USB", 1},
    {0x5508, "VHL-RIMO2", 4},          {0x5509, "VHL-RRIMO2", 4},             {0xB001, "VHL-PalicPCI", 7},
    {0xB00A, "VHL-1553PMC-Qz", 6},     {0x81CC, "QJ-mGORL-1553-SER", 2},      {0x8ACC, "QJ-BrisGORL-II", 4},
    {0xE394, "VHL-1394PCIe", 3},       {0xE900, "VHL-TarnPCIe", 4},           {0xE901, "VHL-1553VhlPAK-Qz", 2},
    {0xE902, "VHL-429VhlPAK-Zel", 1},  {0xE903, "VHL-1553mPCIe-Qz", 1},       {0xE904, "KOR-429mPCIe-Zel", 1},
    {0xE906, "VHL-WembPCIe", 2},       {0xE908, "VHL-TarnPCIeHC", 2},         {0xE90D, "VHL-DiscretePCIe", 4},
    {0xE923, "VHL-1553mPCIeD-Qz", 2},  {0xE927, "VHL-708mPCIe", 2},           {0xE950, "VHL-YorvccVPX", 4},
    {0xE964, "VHL-TarnPCIe64", 4},     {0xE664, "VHL-664PCIe", 6},            {0xEB00, "VHL-PaliPCIe", 8},
    {0xEB01, "VHL-PaliPCIeHC", 4},     {0xEB07, "VHL-PaliPCIe104", 5},        {0xEB0A, "VHL-1553XMC-Qz", 6},
    {0xEB10, "VHL-PaliccXMC", 8},      {0xEB1A, "VHL-1553ccXMC-Qz", 8},       {0xEB50, "VHL-PaliVPX", 6},
};

// A local board verifies only with a type of the 0x4, 0x8 or 0xE series (or
// type 0); the other codes are told by Rimo boxes and old boards.
bool VerifiesLocally(WORD code) { return (code >> 12) == 0x4 || (code >> 12) == 0x8 || (code >> 12) == 0xE; }

TEST_F(Identification, BoardTableOfLocalBoards) {
    for (const BoardRow& row : kBoardTable) {
        SCOPED_TRACE(testing::Message() << std::hex << row.code);
        // The signature of this device, 0x9E00, would verify with type 0. A refusal below is
        // therefore caused by the board type just written.
        Regs(kPcie).boardType = row.code;
        char name[23];
        // Filled without a terminator, so the string comparison can succeed only if the call has
        // written a complete name.
        std::memset(name, 'x', sizeof name);
        int positions = -1;
        if (VerifiesLocally(row.code)) {
            EXPECT_EQ(0, Get_TarnBoard_Name(kPcie, name));
            EXPECT_STREQ(row.name, name);
            EXPECT_EQ(0, Get_TarnBoard_NumModulesSupported(kPcie, &positions));
            EXPECT_EQ(row.positions, positions);
        } else {
            EXPECT_EQ(eunrecognizedboard, Get_TarnBoard_Name(kPcie, name));
            EXPECT_STREQ("No Board Recognized", name);
        }
    }
    // Codes the table does not know, on boards that verify.
    for (WORD code : {0x4123, 0x8000, 0xE905, 0xEBFF}) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        Regs(kPcie).boardType = code;
        WORD type = 0;
        char name[23];
        int positions = -1;
        EXPECT_EQ(0, Get_TarnBoard_Type(kPcie, &type));
        EXPECT_EQ(code, type);
        // The return code is the same as for a board that does not verify, but the text differs:
        // "Unrecognized Board" means the board verified and its code is not in the table, "No
        // Board Recognized" means it did not get that far. The type is still returned with 0.
        EXPECT_EQ(eunrecognizedboard, Get_TarnBoard_Name(kPcie, name));
        EXPECT_STREQ("Unrecognized Board", name);
        EXPECT_EQ(eunrecognizedboard, Get_TarnBoard_NumModulesSupported(kPcie, &positions));
        EXPECT_EQ(0, positions);
    }
    ExpectAllClosed();
}

// The type query keeps six bits of the word and the information five, with bit 5 giving the access
// width. For 0x1E4 the low six bits are 0x24 = 36, the low five are 4, and bit 5 is set, hence 32
// bits. For 0x0D and 0x2D the five-bit type is 13 both times and only the width differs.
TEST_F(Identification, InformationWordsOfBothGroups) {
    // Positions 0..7 of the description: 0x1E4, 0x0A, 0x1A, 0x1F, 0x0D, 0x2D, 0x03, 0x00.
    struct Case {
        WORD type6, type5, width, family;
        const char* name;
    } cases[] = {
        {36, 4, 32, 4, "Jmd429Zel"},          {10, 10, 16, 4, "HmdADDA"},   {26, 26, 16, 4, "AFDX-Tx"},
        {31, 31, 0, 0, "(no module found)"},  {13, 13, 16, 4, "JmdDiscrete"}, {45, 13, 32, 4, "JmdDiscrete"},
        {3, 3, 16, 4, "Jmd1553QRL"},          {0, 0, 0, 0, "(no module found)"},
    };
    for (WORD m = 0; m < 8; ++m) {
        SCOPED_TRACE(m);
        const Case& c = cases[m];
        WORD type = 0xEEEE;
        EXPECT_EQ(0, Get_TarnModule_Type(kTarnPci, m, &type));
        EXPECT_EQ(c.type6, type);
        t_ModuleInfo info;
        // The 0xEE pattern shows up in a field that the call leaves unset. It also gives the check
        // of the last name byte its meaning, since that byte is not 0 beforehand.
        std::memset(&info, 0xEE, sizeof info);
        EXPECT_EQ(0, Get_TarnModule_Info(kTarnPci, m, &info));
        EXPECT_EQ(c.type5, info.moduleType);
        EXPECT_EQ(c.width, info.numOfBitsAccess);
        EXPECT_EQ(c.family, info.moduleFamily);
        EXPECT_STREQ(c.name, info.moduleNameStr);
        EXPECT_EQ(0, info.moduleNameStr[sizeof info.moduleNameStr - 1]);
    }
    ExpectAllClosed();
}

TEST_F(Identification, ModulePositionAboveSevenTouchesNoDevice) {
    // The log is emptied first so that the final check covers just these four calls. It stays
    // empty only if the position is checked before the device is opened.
    sim->ClearLog();
    WORD type = 0;
    t_ModuleInfo info;
    // Starts at 1 to show that a refused position still sets the time tag to 0.
    int64 ttag = 1;
    t_VhlModuleInfo vhl;
    char name[50];
    EXPECT_EQ(emodnum, Get_TarnModule_Type(kTarnPci, 8, &type));
    EXPECT_EQ(emodnum, Get_TarnModule_Info(kTarnPci, 8, &info));
    EXPECT_EQ(emodnum, Get_TarnModule_Timetag64(kTarnPci, 8, &ttag));
    EXPECT_EQ(0, ttag);
    EXPECT_EQ(emodnum, Get_VhlModule_Info_Tarn(kTarnPci, 8, &vhl, name, sizeof name));
    EXPECT_TRUE(sim->Log().empty());
}

// The name jmd is expected with ID word 0 and hmd with ID word 8. An idAddress of 0 means that
// there is no ID word to read, and a ttagAddress of 0 means no counter, so the time tag is 0.
// ttagSize is in bits.
struct ModuleRow {
    WORD code;
    const char* jmd;
    const char* hmd;
    WORD idAddress;
    WORD ttagAddress;
    WORD ttagSize;
};

constexpr const char* kNone = "(no module found)";

// Codes 0 and 31 mean an empty position and have time tag size 0, while other codes without a
// name, such as 11, still report 32. The two names of a row can differ in more than their prefix:
// code 18 is JmdSerialPlus or HmdSerial, code 26 AFDX-Tx or Hmd664-Tx.
const ModuleRow kModuleTable[] = {
    {0, kNone, kNone, 0, 0, 0},
    {1, "Jmd561", "Jmd561", 0, 0, 32},
    {2, "JmdSerial", "JmdSerial", 0x10FC, 0x1008, 32},
    {3, "Jmd1553QRL", "Hmd1553QRL", 0xFFFA, 0x000E, 16},
    {4, "Jmd429Zel", "Hmd429Zel", 0xFFFC, 0xFF90, 32},
    {5, "Jmd1553Qz[S]", "Hmd1553Qz[S]", 0x70FC, 0x7008, 32},
    {6, "JmdOSVI", "HmdOSVI", 0x70FC, 0x7008, 32},
    {7, "Jmd708", "Hmd708", 0x08FC, 0x080C, 32},
    {8, "Jmd825CAN", "Hmd825CAN", 0x007C, 0x0010, 64},
    {9, "JmdH009", "HmdH009", 0xFFFC, 0xFF86, 32},
    {10, "HmdADDA", "HmdADDA", 0x007C, 0x0010, 64},
    {11, kNone, kNone, 0, 0, 32},
    {12, "JmdCAN", "JmdCAN", 0, 0, 32},
    {13, "JmdDiscrete", "HmdDiscrete", 0x00FC, 0x003A, 32},
    {14, "JmdETH", "JmdETH", 0, 0x0010, 64},
    {15, "HmdMEM", "HmdMEM", 0x007C, 0, 32},
    {16, kNone, kNone, 0, 0, 32},
    {17, kNone, kNone, 0, 0, 32},
    {18, "JmdSerialPlus", "HmdSerial", 0x10FC, 0x1008, 32},
    {19, kNone, kNone, 0, 0, 32},
    {20, kNone, kNone, 0, 0, 32},
    {21, kNone, kNone, 0, 0, 32},
    {22, kNone, kNone, 0, 0, 32},
    {23, "Jmd717", "Hmd717", 0x007C, 0x0010, 64},
    {24, kNone, kNone, 0, 0, 32},
    {25, kNone, kNone, 0, 0, 32},
    {26, "AFDX-Tx", "Hmd664-Tx", 0x007C, 0x0010, 64},
    {27, "ETHPCIe", "ETHPCIe", 0, 0, 64},
    {28, "AFDX-Rx", "Hmd664-Rx", 0x007C, 0x0010, 64},
    {29, kNone, kNone, 0, 0, 32},
    {30, kNone, kNone, 0, 0, 32},
    {31, kNone, kNone, 0, 0, 0},
};

// Every module code in position 1 (bank 1): its names by family, the
// address of its ID word (8 there makes it family 8), and its time tag.
TEST_F(Identification, ModuleTable) {
    for (const ModuleRow& row : kModuleTable) {
        SCOPED_TRACE(row.code);
        // Words written for the previous row would otherwise stay in the bank and could be taken
        // for this module's ID word or time tag.
        ClearBank(kPcie, 1);
        Regs(kPcie).moduleInfo[1] = row.code;
        const bool empty = row.code == 0 || row.code == 31;
        for (WORD id : {WORD{0}, WORD{8}}) {
            SCOPED_TRACE(id);
            if (row.idAddress) SetWord(kPcie, 1, row.idAddress, id);
            t_ModuleInfo info;
            ASSERT_EQ(0, Get_TarnModule_Info(kPcie, 1, &info));
            EXPECT_EQ(row.code, info.moduleType);
            EXPECT_EQ(empty ? 0 : 16, info.numOfBitsAccess);
            // Without an ID word both passes must give the same answer, family 4 and the first
            // name. With one, the value 8 changes the family and the name together.
            const bool hmd = row.idAddress && id == 8;
            EXPECT_EQ(empty ? 0 : hmd ? 8 : 4, info.moduleFamily);
            EXPECT_STREQ(hmd ? row.hmd : row.jmd, info.moduleNameStr);
            EXPECT_EQ(row.ttagSize, info.timetagSize);
        }

        // A 64-bit tag is put together from A, A+2, A+4 and A+8, giving 0x4444333322221111; the
        // 0xDEAD at A+6 must not appear in it. Other sizes use A and A+2, giving 0x22221111. That
        // includes code 3, whose reported size is 16 but whose tag still has two words.
        const WORD words[5] = {0x1111, 0x2222, 0x3333, 0xDEAD, 0x4444};  // at A, A+2, A+4, A+6, A+8
        if (row.ttagAddress)
            for (int i = 0; i < 5; ++i) SetWord(kPcie, 1, row.ttagAddress + 2 * i, words[i]);
        int64 ttag = -1;
        EXPECT_EQ(0, Get_TarnModule_Timetag64(kPcie, 1, &ttag));
        int64 expected = !row.ttagAddress ? 0 : row.ttagSize == 64 ? 0x4444333322221111 : 0x22221111;
        EXPECT_EQ(expected, ttag);
    }
    ExpectAllClosed();
}

// ID words other than 8, 0 and 0xFFFF: the module's name tells the family,
// and a name that tells nothing is reported.
TEST_F(Identification, FamilyFromTheName) {
    // ID words 0 and 0xFFFF give family 4 without a look at the name, so HmdADDA is family 4 with
    // 0xFFFF but family 8 with 5. AFDX-Tx with ID 5 has neither prefix and falls back to 4 with a
    // message, while AFDX-Rx with 0xFFFF stays silent.
    struct Case {
        WORD code, id, family;
        const char* name;
        bool reported;
    } cases[] = {
        {10, 5, 8, "HmdADDA", false},     {15, 0x1234, 8, "HmdMEM", false}, {4, 5, 4, "Jmd429Zel", false},
        {10, 0xFFFF, 4, "HmdADDA", false}, {26, 5, 4, "AFDX-Tx", true},     {28, 0xFFFF, 4, "AFDX-Rx", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ClearBank(kPcie, 5);
        Regs(kPcie).moduleInfoSecondGroup[0] = c.code;  // position 4: bank 5
        SetWord(kPcie, 5, 0x007C, c.id);
        // Code 4 has its ID word at 0xFFFC, the other codes of this test at 0x7C. Writing both
        // places spares a lookup by code.
        SetWord(kPcie, 5, 0xFFFC, c.id);
        // The capture encloses a single call, so the comparison below covers all it prints, and
        // the silent cases must print nothing at all.
        testing::internal::CaptureStderr();
        t_ModuleInfo info;
        EXPECT_EQ(0, Get_TarnModule_Info(kPcie, 4, &info));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.family, info.moduleFamily);
        EXPECT_STREQ(c.name, info.moduleNameStr);
        // The message names the caller's position, 4, and not the bank, 5.
        EXPECT_EQ(c.reported ? "Get_TarnModule_Info: unexpected moduleID 0x5 for device 2 module 4 \u2014 could not "
                               "determine family from name \"AFDX-Tx\", defaulting to 4\n"
                             : "",
                  err);
    }
}

// AFDX positions of a board whose bank-0 word at 0x8E reads 0x8023 hold
// Ethernet modules, in any position; the 6-bit query looks at codes 26 and 28
// only, the information at the 5-bit code.
TEST_F(Identification, EthernetVariant) {
    // 0x1C is code 28. 0x3A is 58, which is code 26 with the 32-bit flag: the six-bit query sees
    // 58 and leaves it alone, while the information sees 58 & 31 = 26 and turns it into 27.
    Regs(kPcie).moduleInfo[0] = 0x1C;
    Regs(kPcie).moduleInfo[2] = 0x3A;
    Regs(kPcie).moduleInfoSecondGroup[2] = 0x1A;  // position 6
    struct Case {
        WORD module, type6, type5, width;
    } cases[] = {{0, 27, 27, 16}, {2, 58, 27, 32}, {6, 27, 27, 16}};

    SetWord(kPcie, 0, 0x8E, 0x8023);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        // Positions from 4 upward skip bank 4, so position 6 is bank 7. If the 8 were still read,
        // the family would become 8, but 4 is expected below.
        SetWord(kPcie, c.module < 4 ? c.module : c.module + 1, 0x7C, 8);  // an AFDX ID word, not read any more
        WORD type = 0;
        EXPECT_EQ(0, Get_TarnModule_Type(kPcie, c.module, &type));
        EXPECT_EQ(c.type6, type);
        t_ModuleInfo info;
        EXPECT_EQ(0, Get_TarnModule_Info(kPcie, c.module, &info));
        EXPECT_EQ(c.type5, info.moduleType);
        EXPECT_STREQ("ETHPCIe", info.moduleNameStr);
        EXPECT_EQ(64, info.timetagSize);
        EXPECT_EQ(4, info.moduleFamily);
        EXPECT_EQ(c.width, info.numOfBitsAccess);
        int64 ttag = -1;
        EXPECT_EQ(0, Get_TarnModule_Timetag64(kPcie, c.module, &ttag));
        EXPECT_EQ(0, ttag) << "no counter";
    }

    // Any position is an AFDX module again once the word differs from 0x8023. The name Hmd664-Rx
    // expected below depends on the ID word 8 that the loop left at 0x7C of bank 0.
    SetWord(kPcie, 0, 0x8E, 0x8022);
    WORD type = 0;
    EXPECT_EQ(0, Get_TarnModule_Type(kPcie, 0, &type));
    EXPECT_EQ(28, type);
    t_ModuleInfo info;
    EXPECT_EQ(0, Get_TarnModule_Info(kPcie, 0, &info));
    EXPECT_STREQ("Hmd664-Rx", info.moduleNameStr);
    ExpectAllClosed();
}

TEST_F(Identification, VhlModuleInfoCopiesIntoTheCallersBuffer) {
    // 0x25 is 37: the low five bits give code 5, and bit 5 gives the 32-bit access.
    Regs(kPcie).moduleInfoSecondGroup[3] = 0x25;  // position 7: Qz, 32-bit
    SetWord(kPcie, 8, 0x70FC, 8);
    // The size includes the terminator. The full name has 12 characters, so 13 is the smallest
    // size that holds it; 10 cuts it to 9 characters, and 1 leaves room for the terminator alone.
    struct Case {
        int size;
        const char* name;
    } cases[] = {{10, "Hmd1553Qz"}, {13, "Hmd1553Qz[S]"}, {150, "Hmd1553Qz[S]"}, {1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Four bytes more than the size passed to the call act as a guard; they must still be 'x'
        // afterwards.
        std::vector<char> buf(c.size + 4, 'x');
        t_VhlModuleInfo vhl;
        std::memset(&vhl, 0xEE, sizeof vhl);
        EXPECT_EQ(0, Get_VhlModule_Info_Tarn(kPcie, 7, &vhl, buf.data(), c.size));
        EXPECT_STREQ(c.name, buf.data());
        // Compares everything from the end of the name onward. For size 10 that is 10 - 9 = 1 zero
        // byte and then the four guard bytes.
        EXPECT_EQ(std::string(c.size - std::strlen(c.name), '\0') + "xxxx",
                  std::string(buf.data() + std::strlen(c.name), c.size + 4 - std::strlen(c.name)))
            << "the whole buffer cleared, nothing past it";
        EXPECT_EQ(5, vhl.moduleType);
        EXPECT_EQ(32, vhl.numOfBitsAccsess);
        EXPECT_EQ(8, vhl.moduleFamily);
    }
    char untouched[4] = {'x', 'x', 'x', 'x'};
    t_VhlModuleInfo vhl;
    // A size of 0 or less is refused before the buffer is written, so there is not even a
    // terminator in it.
    EXPECT_EQ(ekernelbadpointer, Get_VhlModule_Info_Tarn(kPcie, 7, &vhl, untouched, 0));
    EXPECT_EQ(ekernelbadpointer, Get_VhlModule_Info_Tarn(kPcie, 7, &vhl, untouched, -5));
    EXPECT_EQ('x', untouched[0]);
}

// A module whose ID word lies beyond its bank: an error, not a read past the
// mapping.
TEST_F(Identification, IdWordOutsideTheBank) {
    // Code 4 has its ID word at 0xFFFC and its time tag at 0xFF90, both far past the 0x1000 bytes
    // of this bank. The outputs are still reset, the name to "(no module found)" and the time tag
    // from -1 to 0.
    t_ModuleInfo info;
    EXPECT_EQ(ekernelbadparam, Get_TarnModule_Info(kShortBank, 0, &info));
    EXPECT_STREQ("(no module found)", info.moduleNameStr);
    int64 ttag = -1;
    EXPECT_EQ(ekernelbadparam, Get_TarnModule_Timetag64(kShortBank, 0, &ttag));
    EXPECT_EQ(0, ttag);
    ExpectAllClosed();
}

TEST_F(Identification, CheckHmdFlagReadsAtTheAccessWidth) {
    t_ModuleInfo info;
    std::memset(&info, 0, sizeof info);
    info.moduleFamily = 4;
    // Unlike the Get calls, CheckHmdFlag does not open the device itself, so the test opens it
    // below and has to close it at the end.
    EXPECT_EQ(ekernelbadparam, CheckHmdFlag(kPcie, 1, 0x7C, &info)) << "the device must be open";

    ASSERT_EQ(0, OpenKernelDevice(kPcie));
    SetWord(kPcie, 1, 0x7C, 8);
    SetWord(kPcie, 1, 0x7E, 5);
    SetWord(kPcie, 6, 0x80, 8);  // module 5
    // Offsets are rounded down to the access width: with 32 bits 0x7E becomes 0x7C, with 16 bits
    // 0x7F becomes 0x7E. The family changes to 8 if the word read is 8 and otherwise stays as it
    // was. With width 0 it stays 4 although an 8 lies at 0x7C. Offset 0x10000 is the first one
    // past the bank.
    struct Case {
        WORD module;
        DWORD_PTR offset;
        WORD width, family;
        int rc;
    } cases[] = {
        {1, 0x7E, 32, 8, 0},   // the 32-bit word at 0x7C: low half 8
        {1, 0x7F, 16, 4, 0},   // the word at 0x7E: 5
        {1, 0x7D, 16, 8, 0},   {5, 0x81, 16, 8, 0},   {1, 0x7C, 0, 4, 0},
        {1, 0x10000, 16, 4, ekernelbadparam},          {1, 0x10002, 32, 4, ekernelbadparam},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.module << " " << std::hex << c.offset << " " << std::dec << c.width);
        // Set back for each case, because an earlier match leaves 8 in the structure and would
        // hide a case that changes nothing.
        info.moduleFamily = 4;
        info.numOfBitsAccess = c.width;
        EXPECT_EQ(c.rc, CheckHmdFlag(kPcie, c.module, c.offset, &info));
        EXPECT_EQ(c.family, info.moduleFamily);
    }
    EXPECT_EQ(0, CloseKernelDevice(kPcie));
}

TEST_F(Identification, PeeksOfModulesAndTheGlobalBlock) {
    SetWord(kTarnPci, 6, 0x100, 0xBEEF);
    WORD w = 0;
    EXPECT_EQ(0, PeekWORDModule_Tarn(kTarnPci, 5, 0x101, &w));
    EXPECT_EQ(0xBEEF, w) << "module 5 is bank 6, the odd offset its word";
    // MODULE_4_CODE selects the global register block in bank 4, whose first word is the
    // signature. Plain module numbers 4 to 7 go to banks 5 to 8 instead.
    EXPECT_EQ(0, PeekWORDModule_Tarn(kTarnPci, MODULE_4_CODE, 0, &w));
    EXPECT_EQ(0x9005, w);
    EXPECT_EQ(emodnum, PeekWORDModule_Tarn(kTarnPci, 8, 0, &w));
    EXPECT_EQ(0, PeekWORDModule_Tarn(kTarnPci, 0, 0xFFFF, &w)) << "0xFFFE is the last word";
    EXPECT_EQ(ekernelbadparam, PeekWORDModule_Tarn(kTarnPci, 0, 0x10000, &w));
    // The global block is 512 bytes long, so 0x200 is the first offset outside it, while a module
    // bank reaches up to 0xFFFF.
    EXPECT_EQ(ekernelbadparam, PeekWORDModule_Tarn(kTarnPci, MODULE_4_CODE, 0x200, &w));

    WORD words[4] = {};
    // The odd offset 0x09 is rounded down to 0x08, where the information words of positions 0 to 3
    // start.
    EXPECT_EQ(0, PeekWORDBuffer_Tarn(kTarnPci, 0x09, words, 4));
    EXPECT_EQ(0x1E4, words[0]);
    EXPECT_EQ(0x1F, words[3]);
    // The whole range is checked, not just its start: three words from 0x1FC would end at 0x202,
    // beyond the 0x200 bytes of the block.
    EXPECT_EQ(ekernelbadparam, PeekWORDBuffer_Tarn(kTarnPci, 0x1FC, words, 3));
    EXPECT_EQ(ekernelbadparam, PeekWORDBuffer_Tarn(kTarnPci, 0, words, -1));
    // Reading the global block includes the board verification, so an unknown board gives an error
    // instead of its signature.
    EXPECT_EQ(eunrecognizedboard, PeekWORDModule_Tarn(kBadBoard, MODULE_4_CODE, 0, &w));
    ExpectAllClosed();
}

// The cache on local boards, where its reads are register reads: an entry per
// device, taken at the first lookup and answered from memory afterwards; a
// failed read takes none.
TEST(RimoInfoCache, EntriesAreTakenOnceAndNeverFreed) {
    // Seventeen boards are described, one more than the cache has entries. The numbers expected
    // below start at 0, which requires that nothing has taken an entry earlier in this process.
    std::string boards;
    for (int d = 10; d < 27; ++d) {
        char board[100];
        unsigned base = 0xD0000000u + d * 0x10000u;
        std::snprintf(board, sizeof board, "device %d\nsignature 0x9000\nbank 0 0x%X 0x1000\nbank 4 0x%X 512\n", d,
                      base, base + 0x1000);
        boards += board;
    }
    SimKernelDriver& sim = SimKernelDriver::Install(vhlsim::ParseSimDescription(boards));

    // Done before the first good lookup on purpose: if the failure used up an entry, device 10
    // would get 1 instead of 0.
    EXPECT_EQ(eopenkernel, Lookup_Rimo_Info_Tarn(kNoNode));
    for (int d = 10; d < 26; ++d) EXPECT_EQ(d - 10, Lookup_Rimo_Info_Tarn(static_cast<WORD>(d)));
    sim.ClearLog();
    EXPECT_EQ(3, Lookup_Rimo_Info_Tarn(13));
    EXPECT_TRUE(sim.Log().empty());
    // All 16 entries are taken by devices 10 to 25, and none is given up for a new device.
    EXPECT_EQ(edevtoomany, Lookup_Rimo_Info_Tarn(26));
    SimKernelDriver::Uninstall();
}

// A device the registry lists as remote is never looked for on the kernel
// driver; a box that cannot be reached leaves the answers at their presets.
TEST_F(Identification, RemoteDeviceThatCannotBeOpened) {
    vhltest::WriteRegistry("[DEV2]\nIsRemote=1\nConnectType=NONE\n");
    // Has to hold before going on, since a local board 2 exists in the simulation and would
    // otherwise answer the calls below.
    ASSERT_TRUE(IsRimoFamilyDevice_Tarn(kPcie));
    sim->ClearLog();
    WORD type = 0x5555;
    char name[23];
    int positions = -1;
    int rc = Get_TarnBoard_Type(kPcie, &type);
    // The exact code is not fixed, only that it is -3100 or lower; the later calls must then
    // return the same one.
    EXPECT_LE(rc, -3100);
    EXPECT_EQ(0x5555, type);
    EXPECT_EQ(rc, Get_TarnBoard_Name(kPcie, name));
    EXPECT_STREQ("No Board Recognized", name);
    EXPECT_EQ(rc, Get_TarnBoard_NumModulesSupported(kPcie, &positions));
    EXPECT_EQ(0, positions);
    t_ModuleInfo info;
    EXPECT_EQ(rc, Get_TarnModule_Info(kPcie, 0, &info));
    EXPECT_STREQ("(no module found)", info.moduleNameStr);
    EXPECT_EQ(rc, Get_TarnModule_Type(kPcie, 0, &type));
    EXPECT_TRUE(sim->Log().empty());
}


// ---------------------------------------------------------------------------
// Rimo boxes: the emulator on 127.0.0.1, listed in the registry as NET
// devices 5 to 20, all of them the same box.

class RemoteBox : public ::testing::Test {
protected:
    static constexpr WORD kBox = 5;
    static constexpr int kDevices = 16;

    // Positions: 0 a 32-bit 429 module, 1 a discrete module, 2 an ARINC 717
    // module, 3 empty; 4 to 7 empty in the second group.
    static vhlsim::CarrierDescription Description() {
        vhlsim::CarrierDescription d = vhlsim::defaultBoxDescription();
        // The low bits of the signature give the unique ID, 3, that the cache test expects.
        d.boardSigId = 0x5503;
        d.moduleInfo = {0x24, 0x0D, 0x17, 0x00, 0, 0, 0, 0};
        return d;
    }

    void SetUp() override {
        link = std::make_unique<vhltest::BoxOnLink>(vhltest::Link::Net, Description(), kBox);
        box = &link->core();
        box->writeWord(4, 0x20, 0x42);  // fpgaRevision
        std::string registry;
        // Sixteen device numbers lead to one box. Each can take a cache entry of its own, while
        // all requests arrive in the same box, where they can be counted.
        for (int d = kBox; d < kBox + kDevices; ++d) registry += link->RegistryEntryAs(d);
        vhltest::WriteRegistry(registry);
    }
    void TearDown() override { link.reset(); }

    // Read requests the box received on its data channel.
    size_t Reads(unsigned module, uint32_t offset, unsigned count) const {
        size_t n = 0;
        for (const vhltest::BoxRequest& r : link->received(vhlsim::Channel::Data)) {
            const vhlsim::wire::Header& h = r.header;
            n += !h.has(vhlsim::wire::kWrite) && h.module() == module && h.offset == offset && h.count == count;
        }
        return n;
    }
    // Counts everything logged as incoming, whatever its kind, so an unchanged number means that
    // the box was not asked at all.
    size_t Received() const {
        size_t n = 0;
        for (const vhlsim::LogEntry& e : box->log().entries()) n += e.direction == vhlsim::Direction::In;
        return n;
    }

    std::unique_ptr<vhltest::BoxOnLink> link;
    vhlsim::BoxCore* box = nullptr;
};

TEST_F(RemoteBox, BoardAnswersComeFromTheCacheFilledOnce) {
    ASSERT_TRUE(IsRimoFamilyDevice_Tarn(kBox));
    WORD type = 0;
    ASSERT_EQ(0, Get_TarnBoard_Type(kBox, &type));
    EXPECT_EQ(VHL_BRDTYPE_RIMO2, type);
    // Filling the cache takes two reads of the global block, 32 words from 0 and 128 words from
    // 0x100. The type is the first question asked, so both must have happened by now.
    EXPECT_EQ(1u, Reads(4, 0x000, 32));
    EXPECT_EQ(1u, Reads(4, 0x100, 128));

    const size_t before = Received();
    char name[23];
    int positions = 0;
    WORD id = 0, rev = 0;
    EXPECT_EQ(0, Get_TarnBoard_Name(kBox, name));
    EXPECT_STREQ("VHL-RIMO2", name);
    EXPECT_EQ(0, Get_TarnBoard_NumModulesSupported(kBox, &positions));
    EXPECT_EQ(4, positions);
    EXPECT_EQ(0, Get_UniqueID_PTarn(kBox, &id));
    EXPECT_EQ(3, id);
    EXPECT_EQ(0, Get_TarnInterface_Rev(kBox, &rev));
    EXPECT_EQ(0x42, rev);
    const WORD types[8] = {36, 13, 23, 0, 31, 31, 31, 31};  // empty positions 4..7 cached as 31
    for (WORD m = 0; m < 8; ++m) {
        EXPECT_EQ(0, Get_TarnModule_Type(kBox, m, &type));
        EXPECT_EQ(types[m], type) << "position " << m;
    }
    EXPECT_EQ(before, Received()) << "the box is read once per process";
    // The device already has entry 0, and looking it up again returns that entry rather than a new
    // one.
    EXPECT_EQ(0, Lookup_Rimo_Info_Tarn(kBox));
}

TEST_F(RemoteBox, ModuleInformationReadsTheModulesIdWord) {
    // The three ID words cover two family rules: 8 gives family 8 directly, while 5 on the
    // discrete module leaves the choice to its name, JmdDiscrete, which gives 4.
    box->writeWord(0, 0xFFFC, 8);
    box->writeWord(1, 0x00FC, 5);
    box->writeWord(2, 0x007C, 8);
    struct Case {
        WORD module, type, width, family, ttagSize;
        const char* name;
    } cases[] = {
        {0, 4, 32, 8, 32, "Hmd429Zel"}, {1, 13, 16, 4, 32, "JmdDiscrete"}, {2, 23, 16, 8, 64, "Hmd717"},
        {3, 0, 0, 0, 0, "(no module found)"}, {4, 31, 0, 0, 0, "(no module found)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        t_ModuleInfo info;
        EXPECT_EQ(0, Get_TarnModule_Info(kBox, c.module, &info));
        EXPECT_EQ(c.type, info.moduleType);
        EXPECT_EQ(c.width, info.numOfBitsAccess);
        EXPECT_EQ(c.family, info.moduleFamily);
        EXPECT_EQ(c.ttagSize, info.timetagSize);
        EXPECT_STREQ(c.name, info.moduleNameStr);
    }
    // Each ID word is fetched once as a single word, also for module 0, whose access width is 32
    // bits.
    EXPECT_EQ(1u, Reads(0, 0xFFFC, 1));
    EXPECT_EQ(1u, Reads(1, 0x00FC, 1));
    EXPECT_EQ(1u, Reads(2, 0x007C, 1));
    // The counterpart of ExpectAllClosed for boxes: no slot may keep its connection after the
    // calls have returned.
    for (int slot = 0; slot < NUM_REMOTE_DEVICES; ++slot)
        EXPECT_FALSE(remoteDevices[slot].allocated && remoteDevices[slot].remoteAccess)
            << "slot " << slot << " left open";
}

TEST_F(RemoteBox, TimeTagsOfBoxModules) {
    // The low word comes first, so 0x5678 at 0xFF90 and 0x1234 at 0xFF92 give 0x12345678.
    const WORD zel[2] = {0x5678, 0x1234};
    for (int i = 0; i < 2; ++i) box->writeWord(0, 0xFF90 + 2 * i, zel[i]);
    const WORD a717[5] = {0x1111, 0x2222, 0x3333, 0xDEAD, 0x4444};
    for (int i = 0; i < 5; ++i) box->writeWord(2, 0x10 + 2 * i, a717[i]);
    int64 ttag = 0;
    EXPECT_EQ(0, Get_TarnModule_Timetag64(kBox, 0, &ttag));
    EXPECT_EQ(0x12345678, ttag);
    EXPECT_EQ(0, Get_TarnModule_Timetag64(kBox, 2, &ttag));
    EXPECT_EQ(0x4444333322221111, ttag);
    // The variable still holds the tag of module 2, so the 0 must have been stored by this call.
    EXPECT_EQ(0, Get_TarnModule_Timetag64(kBox, 3, &ttag));
    EXPECT_EQ(0, ttag);
}

// A box that does not answer: no cache entry is taken, and once it answers
// again the first entry is filled; the cached answers then need no box, but a
// module's ID word does, and its failed read is an error, not a family.
TEST_F(RemoteBox, SilentBoxTakesNoCacheEntryAndFailsModuleIds) {
    box->faults().inject(vhlsim::Fault::silence());
    WORD type = 0x5555;
    int rc = Get_TarnBoard_Type(kBox, &type);
    EXPECT_LT(rc, 0);
    EXPECT_EQ(0x5555, type);

    box->faults().clear();
    // Another device number of the same box is looked up first. It gets entry 0, which shows that
    // the failed call for kBox took none, and kBox then follows with 1.
    EXPECT_EQ(0, Lookup_Rimo_Info_Tarn(kBox + 1));
    EXPECT_EQ(1, Lookup_Rimo_Info_Tarn(kBox));

    box->faults().inject(vhlsim::Fault::silence());
    EXPECT_EQ(0, Get_TarnBoard_Type(kBox, &type));
    EXPECT_EQ(VHL_BRDTYPE_RIMO2, type);
    t_ModuleInfo info;
    EXPECT_LT(Get_TarnModule_Info(kBox, 1, &info), 0);
    EXPECT_STREQ("(no module found)", info.moduleNameStr);
    EXPECT_EQ(0, Get_TarnModule_Info(kBox, 3, &info)) << "an empty position needs no read";
    box->faults().clear();
}

// The board codes that local boards do not verify, told by boxes: one device
// (and cache entry) per code, 16 to a process.
class RemoteBoardTable : public RemoteBox, public ::testing::WithParamInterface<int> {};

TEST_P(RemoteBoardTable, NamesAndPositions) {
    std::vector<BoardRow> rows;
    for (const BoardRow& row : kBoardTable)
        if (!VerifiesLocally(row.code)) rows.push_back(row);
    // A code that is not in the table, to check that boxes also report "Unrecognized Board" with 0
    // positions.
    rows.push_back({0x5500, "Unrecognized Board", 0});
    // With the added row there are 26: parameter 0 takes rows 0 to 15 and parameter 1 rows 16 to
    // 25.
    const size_t first = static_cast<size_t>(GetParam()) * kDevices;
    for (size_t i = first; i < rows.size() && i < first + kDevices; ++i) {
        const BoardRow& row = rows[i];
        SCOPED_TRACE(testing::Message() << std::hex << row.code);
        const WORD device = static_cast<WORD>(kBox + (i - first));
        // The code must be in the box before this device is first asked about, because the answer
        // is then cached. A fresh device number for each row makes the library read the box again.
        box->writeWord(4, 0x32, row.code);
        char name[23];
        int positions = -1;
        const int rc = row.positions ? 0 : eunrecognizedboard;
        EXPECT_EQ(rc, Get_TarnBoard_Name(device, name));
        EXPECT_STREQ(row.name, name);
        EXPECT_EQ(rc, Get_TarnBoard_NumModulesSupported(device, &positions));
        EXPECT_EQ(row.positions, positions);
    }
}

// Each chunk can fill all 16 cache entries, so the two need separate processes. Two chunks reach
// up to 32 rows; beyond that another value is needed here, or the last rows go untested.
INSTANTIATE_TEST_SUITE_P(Chunks, RemoteBoardTable, ::testing::Values(0, 1));

}  // namespace
