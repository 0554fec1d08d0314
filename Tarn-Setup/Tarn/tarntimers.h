// Timer handles of the carrier library and, through them, the board's
// general-purpose timer (also its watchdog), the timer interrupt and the
// IRIG-B receiver. A handle keeps its device reachable while it is held: the
// kernel device open with bank 4 mapped for a local board, remote-access slot
// 220 + handle open on module 4 for a Rimo box.
#ifndef VHL_TARNTIMERS_H
#define VHL_TARNTIMERS_H

#include "WinTypes.h"
#include "tarnglobalregs.h"
#include "vhltarn.h"  // NUMBOARDS, the size of the handle table

#include <stddef.h>

// First remote-access slot of the timer handles: slot = this + handle.
#define VHLTARN_TIMER_SLOT_BASE 220

// IRIG-B receiver commands, written to IRcommand masked with IRIG_COMMAND_MASK.
#define IRIG_COMMAND_MASK 0x301
#define IRIG_TIME_AND_RESET 0x100
#define IRIG_TIME 0x200
#define IRIG_TIME_CONTINUOUS_P104P009_AND_RESET 0x101
#define IRIG_TIME_CONTINUOUS_P104P009 0x201

// TMcontrol: value of the start bit, and the flags of StartTimer_Tarn.
#define TM_STARTBITVAL 1
#define TIMER_RELOAD 1
#define TIMER_NO_RELOAD 0
#define TIMER_INTERRUPT 1
#define TIMER_NO_INTERRUPT 0
#define TIMER_GLOBRESET 1
#define TIMER_NO_GLOBRESET 0

// One timer handle.
typedef struct {
    int device_num;
    int allocCounter;            // Init_Timers_Tarn calls not yet released; 0 = free
    t_globalRegsTarn* globreg;   // mapped global block of a local board; NULL for a Rimo box
} INSTANCE_VHLTARN;

// Decoded IRIG-B time.
typedef struct {
    WORD days;
    WORD hours;
    WORD minutes;
    WORD seconds;
} t_IrigTime;

#ifdef __cplusplus
extern "C" {
#endif

// Preload value written back by the last watchdog reset.
extern WORD g_preloadval;

// Handles.
int Init_Timers_Tarn(WORD device_num, int* pHandle);
int Release_Timers_Tarn(int handle);
int Get_PtrBoardInstance_Tarn(int handle, INSTANCE_VHLTARN** ppBoardInstance);

// General-purpose timer and watchdog. Periods are in microseconds; a period
// whose prescale would not fit 16 bits (above 65535 * 65535 us) is refused
// with eunsupportedfeature.
int StartTimer_Tarn(int handle, unsigned long microsecsToCount, int reload_flag, int interrupt_flag,
                    int globreset_flag, int* timeoffset);
int StopTimer_Tarn(int handle, unsigned long* timervalue);
int ReadTimerValue_Tarn(int handle, DWORD* timervalue);
// TRUE while the timer runs; a failure gives FALSE and its code in *errorcondition.
BOOL IsTimerRunning_Tarn(int handle, int* errorcondition);
int ResetWatchdogTimer_Tarn(int handle);

// Timer interrupt (bank 4 of a local board; Rimo boxes have none).
int InitializeInterrupt_PTarn(int handle);
int Wait_for_Interrupt_PTarn(int handle, unsigned timeout);
int Get_Interrupt_Count_PTarn(int handle, unsigned long* Sys_Interrupts_Ptr);

// IRIG-B receiver.
int SetIrig_Tarn(int handle, WORD flag);
int IsIrigTimeavail_Tarn(int handle, int* availFlag);
int GetIrigSeconds_Tarn(int handle, unsigned long* seconds);
int GetIrigTime_Tarn(int handle, t_IrigTime* IrigTime);
int GetIrigControl_Tarn(int handle, unsigned long* control);
int GetIrigYear_Tarn(int handle, WORD* year);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && !defined(SWIG)
// For the other users of the handle table (generator and per-module counters).
namespace tarntimers {

// The held entry of a handle, or null for a handle outside 0..15 or free.
INSTANCE_VHLTARN* HeldHandle(int handle);

// Word of the global block through the handle's slot; 0 or the code of a
// failed remote exchange. The handle must be held.
int ReadGlobalWord(int handle, size_t offset, const char* name, WORD* value);
int WriteGlobalWord(int handle, size_t offset, const char* name, WORD value);

// The VhlPAK boards have neither IRIG-B receiver nor generator.
inline bool IsVhlPak(WORD boardType) {
    return boardType == VHLPAK_BRDTYPE_1553QZ || boardType == VHLPAK_BRDTYPE_429ZEL;
}

// The BCD digit at bits shift.. of word, mask wide.
inline WORD BcdDigit(WORD word, unsigned shift, WORD mask) { return static_cast<WORD>((word >> shift) & mask); }

// Carries a decoded IRIG time: 60 seconds make a minute, 60 minutes an hour,
// 24 hours a day; a day carried past 365 or 366 starts the year again at 0.
void CarryIrigTime(t_IrigTime& time);

}  // namespace tarntimers

// Offset and register name of a field of the global block, as the two
// functions above take them.
#define TARN_GLOBREG(field) offsetof(t_globalRegsTarn, field), "vhlTarncard[handle].globreg->" #field
#endif

#endif
