// IRIG-B generator and per-module interrupt counters of a carrier board,
// reached through a timer handle (Init_Timers_Tarn). Every register access
// goes through the handle's remote-access slot, so the generator serves
// local boards and Rimo boxes alike.
#ifndef VHL_TARNIRIG_H
#define VHL_TARNIRIG_H

#include "WinTypes.h"
#include "tarnglobalregs.h"
#include "tarntimers.h"

// IRGenStart commands.
#define IRIG_GENERATOR_START 0x000B
#define IRIG_GENERATOR_STOP 0xFFF4

#ifdef __cplusplus
extern "C" {
#endif

// Generator. Start times are clamped to days 1..366, hours 0..23, minutes and
// seconds 0..59; straight-binary seconds keep 17 bits, control functions 27.
int IsIrigGeneratorAvail_Tarn(int handle, int* availFlag);
int IsIrigGeneratorRunning_Tarn(int handle, int* runningFlag);
int StartIrigGenerator_Tarn(int handle, t_IrigTime irigTime, unsigned long sbs, unsigned long control);
int StartIrigGeneratorWithYear_Tarn(int handle, t_IrigTime irigTime, unsigned long sbs, int year);
int StopIrigGenerator_Tarn(int handle);
int GetIrigGeneratorTime_Tarn(int handle, t_IrigTime* pIrigTime);
// eNoZeroBit when the marker bit between the digits is set; the year is stored anyway.
int GetIrigGeneratorYear_Tarn(int handle, WORD* IrigYear);
int GetIrigGeneratorSBS_Tarn(int handle, unsigned long* currentSBS);
int GetIrigGeneratorControl_Tarn(int handle, unsigned long* currentCF);

// Per-module interrupt counters (local boards only). The board counts the
// interrupts of modules 0 to 4; a module in positions 5 to 7 has no counter
// and gets eunsupportedfeature.
int IsPerModuleInterruptCount_Avail_Tarn(int handle, int* availFlag);
int Get_PerModuleInterrupt_Count_Tarn(int handle, int module_num, unsigned long* Sys_Interrupts_Ptr);

#ifdef __cplusplus
}
#endif

#endif
