/*
 * Controls the IRIG-B generator and reads the per-module interrupt counters, both through words of
 * the global register block reached by handle. Generator calls pass through
 * IsIrigGeneratorAvail_Tarn first, so an unheld handle or a VhlPak board ends them with its error
 * code. Starting packs time, seconds of day and control bits into preload registers, and the
 * getters unpack the matching read registers. Negative codes are errors, and results go out
 * through pointers.
 */
#include "tarnirig.h"

#include "tarn_errors.h"
#include "vhltarn.h"

#include <algorithm>

using tarntimers::BcdDigit;
using tarntimers::HeldHandle;
using tarntimers::ReadGlobalWord;
using tarntimers::WriteGlobalWord;

namespace {

// Decimal 11 is a mask of bits 0, 1 and 3, not a bit number.
constexpr WORD kRunningBits = IRIG_GENERATOR_RUNNING_BITS;
constexpr int kCountedModules = 5;  // moduleIntCounters: modules 0 to 4

// Two BCD digits of a value below 100.
WORD ToBcd(unsigned value) { return static_cast<WORD>((value / 10) << 4 | value % 10); }

// Used for the first word of a reading; the words after it go straight to ReadGlobalWord, so the
// board is checked once per call. TARN_GLOBREG supplies both the offset and the name argument.
int ReadGeneratorWord(int handle, size_t offset, const char* name, WORD* value) {
    int available = 0;
    const int rc = IsIrigGeneratorAvail_Tarn(handle, &available);
    return rc < 0 ? rc : ReadGlobalWord(handle, offset, name, value);
}

// Shared by both start calls, which differ only in how they fill the control words. A running
// generator is refused before any preload is touched, so it has to be stopped first.
int Start(int handle, t_IrigTime time, unsigned long sbs, WORD controlLo, WORD controlHi) {
    int running = 0;
    int rc = IsIrigGeneratorRunning_Tarn(handle, &running);
    if (rc < 0) return rc;
    if (running) return eiriggeneratorrunning;

    // Out-of-range fields are clamped, not rejected: day 0 becomes 1 and hour 24 becomes 23. This
    // also keeps the values given to ToBcd below 100.
    const unsigned days = std::clamp<unsigned>(time.days, 1, 366);
    const unsigned hours = std::min<unsigned>(time.hours, 23);
    const unsigned minutes = std::min<unsigned>(time.minutes, 59);
    const unsigned seconds = std::min<unsigned>(time.seconds, 59);

    // The start command must stay last, so that the preloads are in place when it is written. Day
    // 256 is stored as 0x256 and 13:45 as 0x1345. The 17-bit seconds of day are split 8 and 9:
    // 86399 (0x1517F) gives 0x7F and 0x151.
    const struct {
        size_t offset;
        const char* name;
        WORD value;
    } writes[] = {
        {TARN_GLOBREG(IRGenPreloadSec), ToBcd(seconds)},
        {TARN_GLOBREG(IRGenPreloadHourMin), static_cast<WORD>(ToBcd(hours) << 8 | ToBcd(minutes))},
        {TARN_GLOBREG(IRGenPreloadDay), static_cast<WORD>((days / 100) << 8 | ToBcd(days % 100))},
        {TARN_GLOBREG(IRGenPreloadCtrlLo), controlLo},
        {TARN_GLOBREG(IRGenPreloadCtrlHi), controlHi},
        {TARN_GLOBREG(IRGenPreloadSbsLo), static_cast<WORD>(sbs & 0xFF)},
        {TARN_GLOBREG(IRGenPreloadSbsHi), static_cast<WORD>((sbs >> 8) & 0x1FF)},
        {TARN_GLOBREG(IRGenStart), IRIG_GENERATOR_START},
    };
    // A failed write ends the loop before the start command is sent, but preloads already written
    // stay changed.
    for (const auto& w : writes)
        if ((rc = WriteGlobalWord(handle, w.offset, w.name, w.value)) < 0) return rc;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- generator

extern "C" int IsIrigGeneratorAvail_Tarn(int handle, int* availFlag) {
    *availFlag = 0;
    if (!HeldHandle(handle)) return ebaddevhandle;
    WORD boardType = 0;
    int rc = ReadGlobalWord(handle, TARN_GLOBREG(boardType), &boardType);
    if (rc < 0) return rc;
    if (tarntimers::IsVhlPak(boardType)) return enotforvhlpak;
    WORD preloadSec = 0;
    // The presence flag is the top bit of the word that also takes the seconds preload. Its
    // absence is reported as flag 0 with return 0, not as an error.
    if ((rc = ReadGlobalWord(handle, TARN_GLOBREG(IRGenPreloadSec), &preloadSec)) < 0) return rc;
    *availFlag = (preloadSec & IRIG_GENERATOR_PRESENT_BIT) ? 1 : 0;
    return 0;
}

extern "C" int IsIrigGeneratorRunning_Tarn(int handle, int* runningFlag) {
    *runningFlag = 0;
    WORD start = 0;
    // The flag needs all the running bits at once; a word with only some of them set counts as not
    // running.
    const int rc = ReadGeneratorWord(handle, TARN_GLOBREG(IRGenStart), &start);
    if (rc < 0) return rc;
    *runningFlag = (start & kRunningBits) == kRunningBits ? 1 : 0;
    return 0;
}

extern "C" int StartIrigGenerator_Tarn(int handle, t_IrigTime irigTime, unsigned long sbs, unsigned long control) {
    // The control functions are 27 bits wide: 16 in the low word and 11 in the high word. Higher
    // bits are dropped.
    return Start(handle, irigTime, sbs, static_cast<WORD>(control & 0xFFFF), static_cast<WORD>((control >> 16) & 0x7FF));
}

// The year takes the place of the control functions: units in bits 3..0,
// tens in bits 8..5, the marker bit 4 zero.
extern "C" int StartIrigGeneratorWithYear_Tarn(int handle, t_IrigTime irigTime, unsigned long sbs, int year) {
    // The year must already be 0 to 99, as it is not clamped like the time fields. Year 25 gives 5
    // | 2 << 5 = 0x45.
    return Start(handle, irigTime, sbs, static_cast<WORD>(year % 10 | (year / 10) << 5), 0);
}

extern "C" int StopIrigGenerator_Tarn(int handle) {
    int available = 0;
    const int rc = IsIrigGeneratorAvail_Tarn(handle, &available);
    // Stop does not ask whether the generator is running; the command is simply written.
    return rc < 0 ? rc : WriteGlobalWord(handle, TARN_GLOBREG(IRGenStart), IRIG_GENERATOR_STOP);
}

extern "C" int GetIrigGeneratorTime_Tarn(int handle, t_IrigTime* pIrigTime) {
    WORD d = 0, h = 0, n = 0, s = 0;
    int rc = ReadGeneratorWord(handle, TARN_GLOBREG(IRGenReadDay), &d);
    if (rc == 0) rc = ReadGlobalWord(handle, TARN_GLOBREG(IRGenReadHour), &h);
    if (rc == 0) rc = ReadGlobalWord(handle, TARN_GLOBREG(IRGenReadMin), &n);
    if (rc == 0) rc = ReadGlobalWord(handle, TARN_GLOBREG(IRGenReadSec), &s);
    if (rc < 0) return rc;
    // The time is built in a local, so a failed read leaves the caller's structure untouched. Day
    // word 0x256 decodes to 2 * 100 + 5 * 10 + 6 = 256.
    t_IrigTime time;
    time.days = static_cast<WORD>(BcdDigit(d, 8, 0x3) * 100 + BcdDigit(d, 4, 0xF) * 10 + BcdDigit(d, 0, 0xF));
    time.hours = static_cast<WORD>(BcdDigit(h, 4, 0x3) * 10 + BcdDigit(h, 0, 0xF));
    time.minutes = static_cast<WORD>(BcdDigit(n, 4, 0x7) * 10 + BcdDigit(n, 0, 0xF));
    time.seconds = static_cast<WORD>(BcdDigit(s, 4, 0x7) * 10 + BcdDigit(s, 0, 0xF));
    tarntimers::CarryIrigTime(time);
    *pIrigTime = time;
    return 0;
}

extern "C" int GetIrigGeneratorYear_Tarn(int handle, WORD* IrigYear) {
    WORD y = 0;
    const int rc = ReadGeneratorWord(handle, TARN_GLOBREG(IRGenReadCtrlLo), &y);
    if (rc < 0) return rc;
    // Keeps the nine year bits, so the shift by 5 leaves just the tens: 0x45 gives 5 + 2 * 10 =
    // 25. The year is stored even when marker bit 4 is set and eNoZeroBit is returned.
    y &= 0x1FF;
    *IrigYear = static_cast<WORD>(BcdDigit(y, 0, 0xF) + (y >> 5) * 10);
    return (y & 0x10) ? eNoZeroBit : 0;
}

extern "C" int GetIrigGeneratorSBS_Tarn(int handle, unsigned long* currentSBS) {
    WORD lo = 0, hi = 0;
    int rc = ReadGeneratorWord(handle, TARN_GLOBREG(IRGenReadSbsLo), &lo);
    if (rc == 0) rc = ReadGlobalWord(handle, TARN_GLOBREG(IRGenReadSbsHi), &hi);
    // Joins the halves as Start split them: 0x151 and 0x7F give 0x1517F, which is 86399.
    if (rc < 0) return rc;
    *currentSBS = (lo & 0xFFul) | ((static_cast<unsigned long>(hi) << 8) & 0x1FF00);
    return 0;
}

extern "C" int GetIrigGeneratorControl_Tarn(int handle, unsigned long* currentCF) {
    WORD lo = 0, hi = 0;
    int rc = ReadGeneratorWord(handle, TARN_GLOBREG(IRGenReadCtrlLo), &lo);
    if (rc == 0) rc = ReadGlobalWord(handle, TARN_GLOBREG(IRGenReadCtrlHi), &hi);
    // The mask keeps 11 bits of the high word, matching the 27 bits StartIrigGenerator_Tarn
    // accepts.
    if (rc < 0) return rc;
    *currentCF = ((static_cast<unsigned long>(hi) << 16) & 0x07FFFFFF) | lo;
    return 0;
}

// ---------------------------------------------------------------- per-module counters

extern "C" int IsPerModuleInterruptCount_Avail_Tarn(int handle, int* availFlag) {
    *availFlag = 0;
    const INSTANCE_VHLTARN* entry = HeldHandle(handle);
    if (!entry) return ebaddevhandle;
    if (!entry->globreg) return eunsupportedfeature;
    // A register reading 0 or 0xFFFF counts as offering no features; without the second test, all
    // ones would pass for present counters.
    WORD features = 0;
    const int rc = ReadGlobalWord(handle, TARN_GLOBREG(featureRegister), &features);
    if (rc < 0) return rc;
    *availFlag = features != 0 && features != 0xFFFF && (features & FEATURE_REG_MODULE_INTERRUPT_COUNTERS) ? 1 : 0;
    return 0;
}

// Returns 0 without writing the count when the board has no counters or the position is empty, so
// the caller should set the variable beforehand.
extern "C" int Get_PerModuleInterrupt_Count_Tarn(int handle, int module_num, unsigned long* Sys_Interrupts_Ptr) {
    int available = 0;
    int rc = IsPerModuleInterruptCount_Avail_Tarn(handle, &available);
    if (rc < 0) return rc;
    WORD moduleType = 0;
    // HeldHandle can be dereferenced here because the availability call above has already turned
    // away an unheld handle.
    rc = Get_TarnModule_Type(static_cast<WORD>(HeldHandle(handle)->device_num), static_cast<WORD>(module_num),
                             &moduleType);
    if (rc < 0) return rc;
    if (!available || moduleType == VHLTARN_MODTYPE_NONE) return 0;
    // Index 5 would land on 0x058 + 10 = 0x062, which is featureRegister rather than a counter.
    if (module_num >= kCountedModules) return eunsupportedfeature;
    WORD count = 0;
    rc = ReadGlobalWord(handle, offsetof(t_globalRegsTarn, moduleIntCounters) + sizeof(WORD) * module_num,
                        "vhlTarncard[handle].globreg->moduleIntCounters[module_num]", &count);
    if (rc < 0) return rc;
    *Sys_Interrupts_Ptr = count;
    return 0;
}
