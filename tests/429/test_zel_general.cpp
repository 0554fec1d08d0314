// General operations of a 429 handle and raw peek and poke, on a module
// simulated in host memory: the test reads and writes the image at the
// offsets of ModuleMap.h.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "SimulatedModule.h"
#include "vhlzel.h"

namespace {

using namespace img;

constexpr usint kSimulated = 0xFFFF;

// A simulated module with channels 0 to 7 receiving and 8, 9 transmitting.
class SimulatedZel : public SimulatedModule {
protected:
    SimulatedZel() : SimulatedModule(0x300) {}
};

TEST_F(SimulatedZel, IdentificationReadsTheirRegisters) {
    SetWord(kRevision, 0x0270);
    SetWord(kSerialNum, 0x1234);
    SetWord(kBrdStatus, 0xA005);
    SetWord(kGlobalStart, 0x0081);
    SetWord(kHwRevision, 0xA123);
    SetWord(kChConfig + 2 * 9, 2);
    SetWord(ChannelReg(9, kConfig), 0x0921);

    EXPECT_EQ(Read_Revision_Zel(handle), 0x0270);
    EXPECT_EQ(Read_SerialNumber_Zel(handle), 0x1234);
    EXPECT_EQ(Read_Board_Status_Zel(handle), 0xA005);
    EXPECT_EQ(Read_Global_Start_Zel(handle), 0x0081);
    EXPECT_EQ(Read_HwRevision_Zel(handle), 0x123);
    EXPECT_EQ(Read_Number_Of_Channels_Zel(handle), 10);
    EXPECT_EQ(Read_Chan_Config_Stat_Zel(handle, 9), 2);
    EXPECT_EQ(Read_Chan_Config_Register_Zel(handle, 9), 0x0921);
}

// The simulated module lets channel 10 through its range check, but there is
// no role word or register block 10: those calls refuse it rather than read
// or write the registers behind the arrays.
TEST_F(SimulatedZel, ChannelTenHasNoRegisterBlock) {
    SetWord(kSerialNum, 0x5555);
    EXPECT_EQ(Read_Chan_Config_Stat_Zel(handle, 10), -403);
    EXPECT_EQ(Read_Chan_Config_Register_Zel(handle, 10), -403);
    EXPECT_EQ(Reset_Channel_Configuration_Zel(handle, 10, 0x1), -427);
    EXPECT_EQ(Word(kSerialNum), 0x5555);  // dpchn[10].config would be glb_serial_num
    EXPECT_EQ(Read_Chan_Config_Stat_Zel(handle, 11), -403);
}

TEST_F(SimulatedZel, ProgrammableBitRate) {
    struct Case {
        unsigned long hz;
        int rc;
        uint16_t written;
    };
    const Case cases[] = {
        {100000, 0, 0x8000 | 49}, {2500, 0, 0x8000 | 1999}, {5000000, 0, 0x8000 | 0},
        {2499, -407, 0x1111},     {5000001, -407, 0x1111},
    };
    for (const Case& c : cases) {
        SetWord(kBitRate, 0x1111);
        EXPECT_EQ(Set_Prog_Bit_Rate_Zel(handle, c.hz), c.rc) << c.hz;
        EXPECT_EQ(Word(kBitRate), c.written) << c.hz;
    }
    EXPECT_EQ(cardzel[handle].prog_bit_rate, 5000000);
}

TEST_F(SimulatedZel, StorageModeKeepsTheIrigBit) {
    SetWord(kRcvMode, 0x0012);
    ASSERT_EQ(Set_Global_Storage_Mode_Zel(handle, 1), 0);
    EXPECT_EQ(Word(kRcvMode), 0x0011);
    EXPECT_EQ(cardzel[handle].mrcv_mode, 0x0011);
    EXPECT_EQ(Set_Global_Storage_Mode_Zel(handle, 3), -404);
    EXPECT_EQ(Word(kRcvMode), 0x0011);
}

TEST_F(SimulatedZel, IrigTimeTagMode) {
    // The simulated module has no Nios firmware.
    EXPECT_EQ(Set_IRIG_Timetag_Mode_Zel(handle, 0x10), -470);
    cardzel[handle].isNiosProcessor = 1;
    SetWord(kRcvMode, 0x0001);
    ASSERT_EQ(Set_IRIG_Timetag_Mode_Zel(handle, 0x10), 0);
    EXPECT_EQ(Word(kRcvMode), 0x0011);
    EXPECT_EQ(cardzel[handle].mrcv_mode, 0x0011);
    EXPECT_EQ(Set_IRIG_Timetag_Mode_Zel(handle, 0x20), -467);
    // Mode 0 switches the time tags off again.
    ASSERT_EQ(Set_IRIG_Timetag_Mode_Zel(handle, 0), 0);
    EXPECT_EQ(Word(kRcvMode), 0x0001);
    EXPECT_EQ(cardzel[handle].mrcv_mode, 0x0001);
}

TEST_F(SimulatedZel, StartClearsTheRingOfAStoppedChannelOnly) {
    ASSERT_EQ(Setup_Receive_Channel_Zel(handle, 0, 0, 300), 0);
    ASSERT_EQ(Word(ChannelReg(0, kRcvStart)), 8);
    ASSERT_EQ(Word(ChannelReg(0, kRcvEnd)), 3007);
    std::memset(image, 0xAA, 3016);

    ASSERT_EQ(Start_Channel_Zel(handle, 0), 0);
    EXPECT_EQ(Word(kGlobalStart), 0x0001);
    for (uint32_t b = 8; b <= 3007; ++b) ASSERT_EQ(image[b], 0) << b;
    EXPECT_EQ(image[7], 0xAA);
    EXPECT_EQ(image[3008], 0xAA);
    EXPECT_EQ(image[3009], 0xAA);

    // Already running: nothing is touched.
    std::memset(image + 8, 0x55, 3000);
    ASSERT_EQ(Start_Channel_Zel(handle, 0), 0);
    EXPECT_EQ(image[8], 0x55);
    EXPECT_EQ(image[3007], 0x55);

    // A channel without ring only starts.
    ASSERT_EQ(Start_Channel_Zel(handle, 8), 0);
    EXPECT_EQ(Word(kGlobalStart), 0x0101);
    EXPECT_EQ(image[2], 0xAA);
    EXPECT_EQ(Start_Channel_Zel(handle, 11), -405);
}

TEST_F(SimulatedZel, StartInMergedModeRewindsTheMergedRing) {
    SetWord(kRcvMode, 2);
    SetWord(kGlbStart, 0x1230);
    ASSERT_EQ(Start_Channel_Zel(handle, 1), 0);
    EXPECT_EQ(cardzel[handle].cur_read_ptr[10], 0x1230);
    EXPECT_EQ(Word(kGlobalStart), 0x0002);
    // Once a channel runs the read position stays.
    SetWord(kGlbStart, 0x2000);
    ASSERT_EQ(Start_Channel_Zel(handle, 2), 0);
    EXPECT_EQ(cardzel[handle].cur_read_ptr[10], 0x1230);
    EXPECT_EQ(Word(kGlobalStart), 0x0006);
}

TEST_F(SimulatedZel, StartSelectedChannels) {
    ASSERT_EQ(Setup_Receive_Channel_Zel(handle, 0, 0, 10), 0);  // bytes 8 to 107
    ASSERT_EQ(Setup_Receive_Channel_Zel(handle, 1, 0, 10), 0);  // bytes 112 to 211
    struct Case {
        uint16_t running;
        uint16_t selected;
        BOOL keep;
        int rc;
        uint16_t after;
    };
    const Case cases[] = {
        {0x0004, 0x0003, 1, 0, 0x0007},
        {0x0004, 0x0003, 0, 0, 0x0003},  // the unselected channel 2 stops
        {0x0005, 0x0003, 0, 0, 0x0003},  // the selected channel 0 keeps running
        {0x0004, 0x0400, 1, -427, 0x0004},
        {0x0004, 0x0003, 2, -2, 0x0004},
    };
    for (const Case& c : cases) {
        SetWord(kGlobalStart, c.running);
        std::memset(image + 8, 0xAA, 204);
        EXPECT_EQ(Start_Selected_Channels_Zel(handle, c.selected, c.keep), c.rc) << c.running << " " << c.keep;
        EXPECT_EQ(Word(kGlobalStart), c.after) << c.running << " " << c.keep;
        // Only a channel that was stopped and is started gets its ring cleared.
        const bool starts0 = c.rc == 0 && !(c.running & 1);
        EXPECT_EQ(image[8], starts0 ? 0 : 0xAA) << c.running << " " << c.keep;
        EXPECT_EQ(image[211], c.rc == 0 ? 0 : 0xAA) << c.running << " " << c.keep;
    }
}

TEST_F(SimulatedZel, StopChannels) {
    SetWord(kGlobalStart, 0x03FF);
    ASSERT_EQ(Stop_Channel_Zel(handle, 3), 0);
    EXPECT_EQ(Word(kGlobalStart), 0x03F7);
    ASSERT_EQ(Stop_Selected_Channels_Zel(handle, 0x200), 0);
    EXPECT_EQ(Word(kGlobalStart), 0x01F7);
    EXPECT_EQ(Stop_Selected_Channels_Zel(handle, 0x400), -427);
    EXPECT_EQ(Stop_Channel_Zel(handle, 11), -406);
    EXPECT_EQ(Word(kGlobalStart), 0x01F7);
    ASSERT_EQ(Stop_Channel_Zel(handle, 10), 0);
    EXPECT_EQ(Word(kGlobalStart), 0);
}

TEST_F(SimulatedZel, ResetChannelConfiguration) {
    SetWord(ChannelReg(2, kConfig), 0x0021);
    ASSERT_EQ(Reset_Channel_Configuration_Zel(handle, 2, 0x0A01), 0);
    EXPECT_EQ(Word(ChannelReg(2, kConfig)), 0x0A01);
    // While a channel runs the format bits stay; the other bits may change.
    SetWord(kGlobalStart, 0x0010);
    EXPECT_EQ(Reset_Channel_Configuration_Zel(handle, 2, 0x0A02), -433);
    EXPECT_EQ(Reset_Channel_Configuration_Zel(handle, 2, 0x0221), 0);
    EXPECT_EQ(Word(ChannelReg(2, kConfig)), 0x0221);
    // A channel without role.
    SetWord(kChConfig + 2 * 2, 0);
    EXPECT_EQ(Reset_Channel_Configuration_Zel(handle, 2, 0x0221), -427);
}

TEST_F(SimulatedZel, BoardInterruptStatus) {
    SetWord(kChanInt, 0x0005);
    EXPECT_EQ(Read_Board_Intr_Status_Zel(handle), 5);
    EXPECT_EQ(Word(kChanInt), 0);
    // A busy flag the firmware never drops ends the wait.
    SetWord(kChanInt, 0x0002);
    SetWord(kIntStatusBusy, 0x0004);
    EXPECT_EQ(Read_Board_Intr_Status_Zel(handle), -1038);
    EXPECT_EQ(Word(kChanInt), 0x0002);
}

TEST_F(SimulatedZel, TimeTag) {
    SetWord(kTtagLo, 0x5678);
    SetWord(kTtagHi, 0x1234);
    uint timetag = 0;
    ASSERT_EQ(Get_Time_Tag_Zel(handle, &timetag), 0);
    EXPECT_EQ(timetag, 0x12345678u);
    ASSERT_EQ(Reset_Ttag_Zel(handle), 0);
    EXPECT_EQ(Word(kResetTtag), 1);
}

TEST_F(SimulatedZel, PeekAndPoke) {
    usint word = 0;
    // An odd offset addresses the word at the even offset below it.
    ASSERT_EQ(Vhl_Peek_WORD_Zel(handle, kRevision + 1, &word), 0);
    EXPECT_EQ(word, 0x110);
    word = 0xBEEF;
    ASSERT_EQ(Vhl_Poke_WORD_Zel(handle, 0x101, &word), 0);
    EXPECT_EQ(Word(0x100), 0xBEEF);

    BYTE byte = 0x5A;
    ASSERT_EQ(Vhl_Poke_BYTE_Zel(handle, 0x201, &byte), 0);
    EXPECT_EQ(image[0x201], 0x5A);
    byte = 0;
    ASSERT_EQ(Vhl_Peek_BYTE_Zel(handle, 0x201, &byte), 0);
    EXPECT_EQ(byte, 0x5A);

    ASSERT_EQ(Vhl_Poke_DWORD_Zel(handle, 0x304, 0x11223344), 0);
    EXPECT_EQ(Word(0x304), 0x3344);
    EXPECT_EQ(Word(0x306), 0x1122);
    uint dword = 0;
    ASSERT_EQ(Vhl_Peek_DWORD_Zel(handle, 0x304, &dword), 0);
    EXPECT_EQ(dword, 0x11223344u);

    std::vector<BYTE> out = {1, 2, 3, 4, 5};
    ASSERT_EQ(Vhl_Poke_Word_Buffer_Zel(handle, 0x401, out.data(), 5), 0);
    EXPECT_EQ(0, std::memcmp(image + 0x401, out.data(), 5));
    std::vector<BYTE> in(5);
    ASSERT_EQ(Vhl_Peek_Word_Buffer_Zel(handle, 0x401, in.data(), 5), 0);
    EXPECT_EQ(in, out);
}

// The module's bank ends at 0x10000: what would reach past it is refused
// and nothing is moved.
TEST_F(SimulatedZel, PeekAndPokeStayInsideTheBank) {
    uint dword = 0x77;
    EXPECT_EQ(Vhl_Peek_DWORD_Zel(handle, 0xFFFC, &dword), 0);
    EXPECT_EQ(Vhl_Peek_DWORD_Zel(handle, 0xFFFD, &dword), -2);
    EXPECT_EQ(Vhl_Poke_DWORD_Zel(handle, 0xFFFE, 1), -2);

    std::vector<BYTE> buffer(0x101, 0xCC);
    EXPECT_EQ(Vhl_Poke_Word_Buffer_Zel(handle, 0xFF00, buffer.data(), 0x100), 0);
    EXPECT_EQ(image[0xFFFF], 0xCC);
    std::memset(image + 0xFF00, 0, 0x100);
    EXPECT_EQ(Vhl_Poke_Word_Buffer_Zel(handle, 0xFF00, buffer.data(), 0x101), -2);
    EXPECT_EQ(image[0xFF00], 0);
    EXPECT_EQ(Vhl_Peek_Word_Buffer_Zel(handle, 0xFFFF, buffer.data(), 2), -2);
    EXPECT_EQ(buffer[0], 0xCC);
}

// The bus delay of the merged-ring reader acts on the current handle, which
// may name a module already released.
TEST_F(SimulatedZel, BusDelayOnAReleasedCurrentHandleTouchesNothing) {
    ASSERT_EQ(Release_Module_Zel(handle), 0);
    g_handlezel = handle;
    handle = -1;
    wait2micro();
}

}  // namespace
