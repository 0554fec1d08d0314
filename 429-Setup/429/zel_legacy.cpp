// The calls without handle: each acts on the current handle `g_handlezel`
// and answers what its handle form answers.
#include "vhlzel.h"

// Routes calls made without a handle to the matching `_Zel` functions, with `g_handlezel` put in
// front of the caller's arguments. The global is read anew on every call, so a sequence such as
// setup, start and read reaches one module only while nothing changes it in between. Arguments and
// results pass through untested and no state is kept here, so range checks and error codes are
// those of the handle forms.
int Read_Revision(void) { return Read_Revision_Zel(g_handlezel); }
int Read_Board_Intr_Status(void) { return Read_Board_Intr_Status_Zel(g_handlezel); }
int Read_Board_Status(void) { return Read_Board_Status_Zel(g_handlezel); }
int Read_Chan_Config_Stat(usint channel) { return Read_Chan_Config_Stat_Zel(g_handlezel, channel); }
int Reset_Ttag(void) { return Reset_Ttag_Zel(g_handlezel); }
int Read_Global_Start(void) { return Read_Global_Start_Zel(g_handlezel); }
int Set_Global_Storage_Mode(usint mode) { return Set_Global_Storage_Mode_Zel(g_handlezel, mode); }
int Start_Channel(usint channel) { return Start_Channel_Zel(g_handlezel, channel); }
int Stop_Channel(usint channel) { return Stop_Channel_Zel(g_handlezel, channel); }
int Set_Prog_Bit_Rate(unsigned long hz) { return Set_Prog_Bit_Rate_Zel(g_handlezel, hz); }
int Reset_Channel_Configuration(usint channel, usint config) {
    return Reset_Channel_Configuration_Zel(g_handlezel, channel, config);
}
int Get_Time_Tag(uint* timetag) { return Get_Time_Tag_Zel(g_handlezel, timetag); }
int Setup_Receive_Channel(usint channel, usint config, usint num_data_words) {
    return Setup_Receive_Channel_Zel(g_handlezel, channel, config, num_data_words);
}
int Enable_Lkup_Table(usint channel) { return Enable_Lkup_Table_Zel(g_handlezel, channel); }
// The label narrows to uchar as it is passed in: 256 would arrive as 0 and select that entry,
// before the handle form could notice.
int Enter_Lkup_Entry(usint channel, uchar label, usint intr) {
    return Enter_Lkup_Entry_Zel(g_handlezel, channel, label, intr);
}
int Read_Lkup_Data(usint channel, uchar label, usint* msgptr) {
    return Read_Lkup_Data_Zel(g_handlezel, channel, label, msgptr);
}
// The count is handed on without conversion, in the handle form's unit and not in elements of
// `msgptr`, which is typed usint. Size the buffer by that unit.
int Read_Next_Data(usint channel, usint num_32bit_data_words_desired, usint* msgptr, int* overwritten) {
    return Read_Next_Data_Zel(g_handlezel, channel, num_32bit_data_words_desired, msgptr, overwritten);
}
// `table_ptr` may be the all-ones value 0xFFFFFFFF that switches the filter off instead of a real
// table, so it must be passed on as it is and not dereferenced here.
int Enable_Filter_Table(usint channel, usint* table_ptr) {
    return Enable_Filter_Table_Zel(g_handlezel, channel, table_ptr);
}
// With no out pointer, the int carries both the count and a failure. Test it for a negative value
// before narrowing it: -1038 kept in an unsigned 16-bit variable would read as 64498.
int Read_Rcvd_Data_Word_Cnt(usint channel) { return Read_Rcvd_Data_Word_Cnt_Zel(g_handlezel, channel); }
int Read_Rcvd_Error_Cnt(usint channel) { return Read_Rcvd_Error_Cnt_Zel(g_handlezel, channel); }
int Read_Lkup_Current_Lbl(usint channel, uchar* label) {
    return Read_Lkup_Current_Lbl_Zel(g_handlezel, channel, label);
}
int Read_Channel_Status(usint channel) { return Read_Channel_Status_Zel(g_handlezel, channel); }
int Set_Label_Trigger(usint channel, uchar label) { return Set_Label_Trigger_Zel(g_handlezel, channel, label); }
int Set_Rcv_Interval_Trig(usint channel, usint interval) {
    return Set_Rcv_Interval_Trig_Zel(g_handlezel, channel, interval);
}
int Set_Rcv_Word_Cnt_Trig(usint channel, usint count) {
    return Set_Rcv_Word_Cnt_Trig_Zel(g_handlezel, channel, count);
}
int Set_Interrupt_Cond(usint channel, usint condition) {
    return Set_Interrupt_Cond_Zel(g_handlezel, channel, condition);
}
int Set_Trigger_Cond(usint channel, usint condition) {
    return Set_Trigger_Cond_Zel(g_handlezel, channel, condition);
}
int Clear_Rcv_Word_Count(usint channel) { return Clear_Rcv_Word_Count_Zel(g_handlezel, channel); }
int Readback_Filter_Entry(usint channel, uchar label) {
    return Readback_Filter_Entry_Zel(g_handlezel, channel, label);
}
int Set_Filter_Entry(usint channel, uchar label, usint newentry) {
    return Set_Filter_Entry_Zel(g_handlezel, channel, label, newentry);
}
int Setup_Transmit_Channel(usint channel, usint config, usint max_messages, usint loop_cntr) {
    return Setup_Transmit_Channel_Zel(g_handlezel, channel, config, max_messages, loop_cntr);
}
int Allocate_Message(usint channel, usint max_msg_size) {
    return Allocate_Message_Zel(g_handlezel, channel, max_msg_size);
}
// Five usint parameters follow the channel and message number in type and position, so the
// compiler accepts them in a wrong order. Keep this order identical to that of the handle form.
int Load_Message(usint channel, usint msg_num, usint err_inj, usint word_cnt, usint interword_dly,
                 usint intermsg_rate, usint* msgptr) {
    return Load_Message_Zel(g_handlezel, channel, msg_num, err_inj, word_cnt, interword_dly, intermsg_rate,
                            msgptr);
}
int Read_Tx_Loop_Cnt(usint channel) { return Read_Tx_Loop_Cnt_Zel(g_handlezel, channel); }
int Read_Tx_Total_Words_Sent(usint channel) { return Read_Tx_Total_Words_Sent_Zel(g_handlezel, channel); }
// An address stored through `card_dataptr` does not follow a later change of `g_handlezel`; fetch
// it again after switching handles.
int Get_Message_Address(usint channel, usint msg_num, uint** card_dataptr) {
    return Get_Message_Address_Zel(g_handlezel, channel, msg_num, card_dataptr);
}
int Set_Transmit_Loop_Counter(usint channel, usint loop_cntr) {
    return Set_Transmit_Loop_Counter_Zel(g_handlezel, channel, loop_cntr);
}
int Setup_Frame(usint channel, usint begin_message, usint end_message) {
    return Setup_Frame_Zel(g_handlezel, channel, begin_message, end_message);
}
// The offset is a usint, so a larger value is cut to that width before the handle form sees it.
int Vhl_Peek(usint offset, usint* data) { return Vhl_Peek_WORD_Zel(g_handlezel, offset, data); }
// The value to write is also passed by pointer, so `data` must point to an initialised usint.
int Vhl_Poke(usint offset, usint* data) { return Vhl_Poke_WORD_Zel(g_handlezel, offset, data); }
