// The handle check in front of every handle form of the 429 library, and the
// calls without handle acting on the current handle.
#include "vhlzel.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// One row of a call table. The listed functions take different parameters, so each row wraps its
// call in a lambda with fixed arguments, and a test can then run the whole table in one loop with
// a handle as the only variable.
struct Form {
    // Streamed into the failure message. All rows are checked by the same EXPECT_EQ, so the source
    // position alone would not tell which function failed.
    const char* name;
    // Takes the handle to try and gives back the function's own return code unchanged. Rows built
    // by LegacyCalls ignore the argument.
    std::function<int(int)> call;
};

// Every handle form, with arguments that pass the function's own checks on
// an open simulated module, so that only the handle can fail.
std::vector<Form> HandleForms() {
    // The argument targets are static because the lambdas capture nothing and run after this
    // function has returned: static locals can be named without a capture and are still alive by
    // then. They start zeroed and are shared between rows, so a row must not rely on what an
    // earlier one left in them. This array serves both as a destination, as in Vhl_Peek_WORD_Zel,
    // and as a source, as in Vhl_Poke_WORD_Zel.
    static usint words[1024];
    // Shared by the single-byte peek and poke and by the two buffer calls, which pass a length of
    // 8. A row with a longer length must stay within these 64 bytes.
    static BYTE bytes[64];
    static uint u;
    // Two separate integers are needed because Load_Transmit_FIFO_Zel takes two result pointers in
    // one call. The other rows with an int result use i1 alone, and no test looks at the values.
    static int i1, i2;
    static BOOL b;
    // Only gives Get_Memory_Pointer_Zel somewhere to store its result; the pointer is never
    // followed.
    static char* p;
    static uint* up;
    static uchar label;
    // Source entries for Load_Transmit_FIFO_Zel, left zeroed because the tests compare nothing but
    // the return code.
    static FIFO_DATA_CONTROL fifo[4];
    // The tests cover just the functions listed here, so a new handle form needs its own row. The
    // release call comes first: run in order on an open handle, the table would close the module
    // before the remaining rows, so it suits only handles that are expected to be refused.
    return {
        {"Release_Module_Zel", [](int h) { return Release_Module_Zel(h); }},
        {"Get_DmaAvailable_Zel", [](int h) { return Get_DmaAvailable_Zel(h, &i1); }},
        {"Set_UseDmaIfAvailable_Zel", [](int h) { return Set_UseDmaIfAvailable_Zel(h, 1); }},
        {"Get_UseDmaIfAvailable_Zel", [](int h) { return Get_UseDmaIfAvailable_Zel(h, &b); }},
        {"Test_Rimo_ModuleReset_Zel", [](int h) { return Test_Rimo_ModuleReset_Zel(h); }},
        {"Read_Revision_Zel", [](int h) { return Read_Revision_Zel(h); }},
        {"Read_HwRevision_Zel", [](int h) { return Read_HwRevision_Zel(h); }},
        {"Read_SerialNumber_Zel", [](int h) { return Read_SerialNumber_Zel(h); }},
        {"Read_Number_Of_Channels_Zel", [](int h) { return Read_Number_Of_Channels_Zel(h); }},
        {"Read_Board_Status_Zel", [](int h) { return Read_Board_Status_Zel(h); }},
        {"Read_Global_Start_Zel", [](int h) { return Read_Global_Start_Zel(h); }},
        {"Read_Chan_Config_Stat_Zel", [](int h) { return Read_Chan_Config_Stat_Zel(h, 0); }},
        {"Read_Chan_Config_Register_Zel", [](int h) { return Read_Chan_Config_Register_Zel(h, 0); }},
        {"Read_Board_Intr_Status_Zel", [](int h) { return Read_Board_Intr_Status_Zel(h); }},
        {"Reset_Ttag_Zel", [](int h) { return Reset_Ttag_Zel(h); }},
        {"Get_Time_Tag_Zel", [](int h) { return Get_Time_Tag_Zel(h, &u); }},
        {"Set_Global_Storage_Mode_Zel", [](int h) { return Set_Global_Storage_Mode_Zel(h, 0); }},
        {"Set_IRIG_Timetag_Mode_Zel", [](int h) { return Set_IRIG_Timetag_Mode_Zel(h, 0); }},
        {"Start_Channel_Zel", [](int h) { return Start_Channel_Zel(h, 0); }},
        {"Start_Selected_Channels_Zel", [](int h) { return Start_Selected_Channels_Zel(h, 1, 1); }},
        {"Stop_Channel_Zel", [](int h) { return Stop_Channel_Zel(h, 0); }},
        {"Stop_Selected_Channels_Zel", [](int h) { return Stop_Selected_Channels_Zel(h, 1); }},
        {"Set_Prog_Bit_Rate_Zel", [](int h) { return Set_Prog_Bit_Rate_Zel(h, 100000); }},
        {"Reset_Channel_Configuration_Zel", [](int h) { return Reset_Channel_Configuration_Zel(h, 0, 0); }},
        {"Get_Memory_Pointer_Zel", [](int h) { return Get_Memory_Pointer_Zel(h, 0, &p); }},
        {"Vhl_Peek_BYTE_Zel", [](int h) { return Vhl_Peek_BYTE_Zel(h, 0, bytes); }},
        {"Vhl_Poke_BYTE_Zel", [](int h) { return Vhl_Poke_BYTE_Zel(h, 0, bytes); }},
        {"Vhl_Peek_WORD_Zel", [](int h) { return Vhl_Peek_WORD_Zel(h, 0, words); }},
        {"Vhl_Poke_WORD_Zel", [](int h) { return Vhl_Poke_WORD_Zel(h, 0, words); }},
        {"Vhl_Peek_DWORD_Zel", [](int h) { return Vhl_Peek_DWORD_Zel(h, 0, &u); }},
        {"Vhl_Poke_DWORD_Zel", [](int h) { return Vhl_Poke_DWORD_Zel(h, 0, 0); }},
        {"Vhl_Peek_Word_Buffer_Zel", [](int h) { return Vhl_Peek_Word_Buffer_Zel(h, 0, bytes, 8); }},
        {"Vhl_Poke_Word_Buffer_Zel", [](int h) { return Vhl_Poke_Word_Buffer_Zel(h, 0, bytes, 8); }},
        {"Setup_Receive_Channel_Zel", [](int h) { return Setup_Receive_Channel_Zel(h, 0, 0, 4); }},
        {"Read_Next_Data_Zel", [](int h) { return Read_Next_Data_Zel(h, 0, 1, words, &i1); }},
        {"Read_Next_Data_IRIG_Zel", [](int h) { return Read_Next_Data_IRIG_Zel(h, 0, 1, words, &i1); }},
        {"Read_Rcvd_Data_Word_Cnt_Zel", [](int h) { return Read_Rcvd_Data_Word_Cnt_Zel(h, 0); }},
        {"Clear_Rcv_Word_Count_Zel", [](int h) { return Clear_Rcv_Word_Count_Zel(h, 0); }},
        {"Enable_Lkup_Table_Zel", [](int h) { return Enable_Lkup_Table_Zel(h, 0); }},
        {"Enter_Lkup_Entry_Zel", [](int h) { return Enter_Lkup_Entry_Zel(h, 0, 1, 0); }},
        {"Read_Lkup_Data_Zel", [](int h) { return Read_Lkup_Data_Zel(h, 0, 1, words); }},
        {"Read_Lkup_Current_Lbl_Zel", [](int h) { return Read_Lkup_Current_Lbl_Zel(h, 0, &label); }},
        {"Enable_Filter_Table_Zel", [](int h) { return Enable_Filter_Table_Zel(h, 0, words); }},
        {"Readback_Filter_Entry_Zel", [](int h) { return Readback_Filter_Entry_Zel(h, 0, 1); }},
        {"Set_Filter_Entry_Zel", [](int h) { return Set_Filter_Entry_Zel(h, 0, 1, 0); }},
        {"Add_Translation_Entry_Zel",
         [](int h) { return Add_Translation_Entry_Zel(h, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, &u); }},
        {"Alter_Translation_Entry_Zel",
         [](int h) { return Alter_Translation_Entry_Zel(h, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100); }},
        {"Map_Label_To_Translation_Entry_Zel", [](int h) { return Map_Label_To_Translation_Entry_Zel(h, 0, 1, 100); }},
        {"Enable_Translation_Table_Zel", [](int h) { return Enable_Translation_Table_Zel(h, 0); }},
        {"Read_Rcvd_Error_Cnt_Zel", [](int h) { return Read_Rcvd_Error_Cnt_Zel(h, 0); }},
        {"Clear_Rcvd_Error_Cnt_Zel", [](int h) { return Clear_Rcvd_Error_Cnt_Zel(h, 0); }},
        {"Set_Rcvd_Error_Cnt_Zel", [](int h) { return Set_Rcvd_Error_Cnt_Zel(h, 0, 1); }},
        {"Read_Channel_Status_Zel", [](int h) { return Read_Channel_Status_Zel(h, 0); }},
        {"Set_Label_Trigger_Zel", [](int h) { return Set_Label_Trigger_Zel(h, 0, 1); }},
        {"Set_Rcv_Interval_Trig_Zel", [](int h) { return Set_Rcv_Interval_Trig_Zel(h, 0, 1); }},
        {"Set_Rcv_Word_Cnt_Trig_Zel", [](int h) { return Set_Rcv_Word_Cnt_Trig_Zel(h, 0, 1); }},
        {"Set_Interrupt_Cond_Zel", [](int h) { return Set_Interrupt_Cond_Zel(h, 0, 1); }},
        {"Set_Trigger_Cond_Zel", [](int h) { return Set_Trigger_Cond_Zel(h, 0, 1); }},
        {"Setup_Transmit_Channel_Zel", [](int h) { return Setup_Transmit_Channel_Zel(h, 1, 0, 2, 0); }},
        {"Allocate_Message_Zel", [](int h) { return Allocate_Message_Zel(h, 1, 4); }},
        {"Load_Message_Zel", [](int h) { return Load_Message_Zel(h, 1, 1, 0, 1, 0, 0, words); }},
        {"Set_Skip_Message_Zel", [](int h) { return Set_Skip_Message_Zel(h, 1, 1, 0); }},
        {"Set_Transmit_Message_Once_Zel", [](int h) { return Set_Transmit_Message_Once_Zel(h, 1, 1); }},
        {"Read_Tx_Loop_Cnt_Zel", [](int h) { return Read_Tx_Loop_Cnt_Zel(h, 1); }},
        {"Read_Tx_Total_Words_Sent_Zel", [](int h) { return Read_Tx_Total_Words_Sent_Zel(h, 1); }},
        {"Get_Message_Address_Zel", [](int h) { return Get_Message_Address_Zel(h, 1, 1, &up); }},
        {"Set_Transmit_Loop_Counter_Zel", [](int h) { return Set_Transmit_Loop_Counter_Zel(h, 1, 0); }},
        {"Setup_Frame_Zel", [](int h) { return Setup_Frame_Zel(h, 1, 1, 0); }},
        {"Allocate_MAX_Transmit_FIFOs_Zel", [](int h) { return Allocate_MAX_Transmit_FIFOs_Zel(h, 1, 1); }},
        {"Allocate_Transmit_FIFO_Zel", [](int h) { return Allocate_Transmit_FIFO_Zel(h, 1, 0, 4, 1000); }},
        {"Set_Transmit_FIFO_Size_Zel", [](int h) { return Set_Transmit_FIFO_Size_Zel(h, 1, 0, 4); }},
        {"Load_Transmit_FIFO_Zel", [](int h) { return Load_Transmit_FIFO_Zel(h, 1, 0, fifo, 1, &i1, &i2); }},
        {"Get_Transmit_FIFO_NextTransmitIndex_Zel",
         [](int h) { return Get_Transmit_FIFO_NextTransmitIndex_Zel(h, 1, 0, &i1); }},
        {"Set_Transmit_FIFO_StopIndex_Zel", [](int h) { return Set_Transmit_FIFO_StopIndex_Zel(h, 1, 0, 3); }},
        {"Set_Transmit_FIFO_InterruptIndex_Zel",
         [](int h) { return Set_Transmit_FIFO_InterruptIndex_Zel(h, 1, 0, 3); }},
        {"Load_Transmit_FIFO_numtransmittedZel",
         [](int h) { return Load_Transmit_FIFO_numtransmittedZel(h, 1, 0, 0); }},
    };
}

// Every call without handle, on g_handlezel.
std::vector<Form> LegacyCalls() {
    // Static for the same reason as in HandleForms: the captureless lambdas use these variables
    // after the function has returned. They are separate objects from the ones there, even where
    // the names match.
    static usint words[1024];
    static uint u;
    static int i1;
    static uint* up;
    static uchar label;
    // The lambdas leave their parameter unnamed because these functions find the module through
    // g_handlezel, yet the signature has to fit Form. No row opens or releases a module, so the
    // same table can be run both before an open and after a release.
    return {
        {"Read_Revision", [](int) { return Read_Revision(); }},
        {"Read_Board_Intr_Status", [](int) { return Read_Board_Intr_Status(); }},
        {"Read_Board_Status", [](int) { return Read_Board_Status(); }},
        {"Read_Chan_Config_Stat", [](int) { return Read_Chan_Config_Stat(0); }},
        {"Reset_Ttag", [](int) { return Reset_Ttag(); }},
        {"Read_Global_Start", [](int) { return Read_Global_Start(); }},
        {"Set_Global_Storage_Mode", [](int) { return Set_Global_Storage_Mode(0); }},
        {"Start_Channel", [](int) { return Start_Channel(0); }},
        {"Stop_Channel", [](int) { return Stop_Channel(0); }},
        {"Set_Prog_Bit_Rate", [](int) { return Set_Prog_Bit_Rate(100000); }},
        {"Reset_Channel_Configuration", [](int) { return Reset_Channel_Configuration(0, 0); }},
        {"Get_Time_Tag", [](int) { return Get_Time_Tag(&u); }},
        {"Setup_Receive_Channel", [](int) { return Setup_Receive_Channel(0, 0, 4); }},
        {"Enable_Lkup_Table", [](int) { return Enable_Lkup_Table(0); }},
        {"Enter_Lkup_Entry", [](int) { return Enter_Lkup_Entry(0, 1, 0); }},
        {"Read_Lkup_Data", [](int) { return Read_Lkup_Data(0, 1, words); }},
        {"Read_Next_Data", [](int) { return Read_Next_Data(0, 1, words, &i1); }},
        {"Enable_Filter_Table", [](int) { return Enable_Filter_Table(0, words); }},
        {"Read_Rcvd_Data_Word_Cnt", [](int) { return Read_Rcvd_Data_Word_Cnt(0); }},
        {"Read_Rcvd_Error_Cnt", [](int) { return Read_Rcvd_Error_Cnt(0); }},
        {"Read_Lkup_Current_Lbl", [](int) { return Read_Lkup_Current_Lbl(0, &label); }},
        {"Read_Channel_Status", [](int) { return Read_Channel_Status(0); }},
        {"Set_Label_Trigger", [](int) { return Set_Label_Trigger(0, 1); }},
        {"Set_Rcv_Interval_Trig", [](int) { return Set_Rcv_Interval_Trig(0, 1); }},
        {"Set_Rcv_Word_Cnt_Trig", [](int) { return Set_Rcv_Word_Cnt_Trig(0, 1); }},
        {"Set_Interrupt_Cond", [](int) { return Set_Interrupt_Cond(0, 1); }},
        {"Set_Trigger_Cond", [](int) { return Set_Trigger_Cond(0, 1); }},
        {"Clear_Rcv_Word_Count", [](int) { return Clear_Rcv_Word_Count(0); }},
        {"Readback_Filter_Entry", [](int) { return Readback_Filter_Entry(0, 1); }},
        {"Set_Filter_Entry", [](int) { return Set_Filter_Entry(0, 1, 0); }},
        {"Setup_Transmit_Channel", [](int) { return Setup_Transmit_Channel(1, 0, 2, 0); }},
        {"Allocate_Message", [](int) { return Allocate_Message(1, 4); }},
        {"Load_Message", [](int) { return Load_Message(1, 1, 0, 1, 0, 0, words); }},
        {"Read_Tx_Loop_Cnt", [](int) { return Read_Tx_Loop_Cnt(1); }},
        {"Read_Tx_Total_Words_Sent", [](int) { return Read_Tx_Total_Words_Sent(1); }},
        {"Get_Message_Address", [](int) { return Get_Message_Address(1, 1, &up); }},
        {"Set_Transmit_Loop_Counter", [](int) { return Set_Transmit_Loop_Counter(1, 0); }},
        {"Setup_Frame", [](int) { return Setup_Frame(1, 1, 0); }},
        {"Vhl_Peek", [](int) { return Vhl_Peek(0, words); }},
        {"Vhl_Poke", [](int) { return Vhl_Poke(0, words); }},
    };
}

// Tries each row with four bad handles: one below the range, one at the upper limit, one that was
// valid until its release, and one that belongs to a discrete block. A bystander module stays open
// throughout, to show that a refused call does not land on another module.
TEST(ZelHandles, EveryHandleFormRefusesABadHandle) {
    // The index is a plausible, non-negative number, so a range check alone would not refuse it.
    // The test relies on it differing from the index of the 429 module that stays open.
    const int dio = Init_Module_DIO(ZEL_SIMULATED_DEVICE);  // an index held by a discrete block
    ASSERT_GE(dio, 0);
    // Both modules are opened before this one is released. Releasing it first could let the second
    // open receive the same index, and the supposedly stale handle would then name an open module.
    const int released = Init_Module_Zel(ZEL_SIMULATED_DEVICE, 0, 0x3, 0x2);
    const int open = Init_Module_Zel(ZEL_SIMULATED_DEVICE, 0, 0x3, 0x2);
    // These are assertions that end the test, because a negative result is no handle and would
    // later be used as an array index into cardzel.
    ASSERT_GE(released, 0);
    ASSERT_GE(open, 0);
    ASSERT_EQ(Release_Module_Zel(released), 0);
    // EXPECT rather than ASSERT lets one run report every failing pair of function and handle. The
    // release row is also tried with all four values, and since each is to be refused, the rows
    // after it meet the same state.
    for (const Form& f : HandleForms())
        for (const int h : {-1, ZEL_MAX_HANDLES, released, dio})
            EXPECT_EQ(f.call(h), ZEL_EBADHANDLE) << f.name << " with handle " << h;
    // Would drop out of step if a release with a bad handle had closed the open module instead.
    EXPECT_EQ(cardzel[open].allocated, 1u) << "the open handle was left alone";
    // The discrete block keeps its own record in carddio429, and Release_Module_Zel was called
    // with its index, so this checks that the 429 release did not free it.
    EXPECT_EQ(carddio429[dio].allocated, 1u);
}

// Follows the current handle through its life: not open, open, then released. The first loop has
// to run before the open, since it needs a current handle that names no open module.
TEST(ZelHandles, CallsWithoutHandleActOnTheCurrentHandle) {
    // Before any open the current handle is 0, which is not open.
    for (const Form& f : LegacyCalls()) EXPECT_EQ(f.call(0), ZEL_EBADHANDLE) << f.name;

    // The test never assigns g_handlezel itself, so the calls below reach this module only if
    // opening it also makes it the current one.
    const int h = Init_Module_Zel(ZEL_SIMULATED_DEVICE, 0, 0x3, 0x2);
    ASSERT_GE(h, 0);
    EXPECT_EQ(Read_Revision(), 0x110);
    // Starts at 0 so that the value compared below can only have come from the peek.
    usint value = 0;
    // The return value is just the status; the word itself arrives through the pointer, so the two
    // are checked separately.
    EXPECT_EQ(Vhl_Peek(0xFF74, &value), 0);
    EXPECT_EQ(value, 0x7FF);
    ASSERT_EQ(Release_Module_Zel(h), 0);
    // Repeats the table with a current handle that did work a moment ago. The suffix in the
    // message tells a failure here from one in the first loop, and the 0 passed to each row is
    // ignored.
    for (const Form& f : LegacyCalls()) EXPECT_EQ(f.call(0), ZEL_EBADHANDLE) << f.name << " after release";
}

}  // namespace
