/*
 * Hands out counted handles from a fixed table and runs the board's timer, watchdog, timer
 * interrupt and IRIG-B receiver through them. Init_Timers_Tarn must come first; it opens the
 * device and ties the handle to a remote-access slot, and a second call for the same device shares
 * the entry. Register calls check the handle, then go through ReadGlobalWord and WriteGlobalWord,
 * which serve local boards and Rimo boxes alike because only the base address differs. The
 * interrupt calls use the device number instead and refuse Rimo boxes. The table is shared by all
 * callers and has no lock here.
 */
#include "tarntimers.h"

#include "Bridge2DeviceRawMemory.h"
#include "deviceio.h"
#include "tarn_errors.h"
#include "vhltarn.h"

namespace {

INSTANCE_VHLTARN vhlTarncard[NUMBOARDS];
int m_firsttimeTimers = 1;

// The start bit doubles as the running flag: StartTimer_Tarn refuses when it is set,
// ResetWatchdogTimer_Tarn when it is clear.
constexpr WORD kStartBit = TM_STARTBITVAL << TM_STARTBIT;
constexpr unsigned long kMaxTicks = 0xFFFF;

int Slot(int handle) { return VHLTARN_TIMER_SLOT_BASE + handle; }

// A null globreg is the only mark of a Rimo entry. It is also null after a release, so the test
// means something only for a held entry.
bool IsRimo(const INSTANCE_VHLTARN& entry) { return entry.globreg == nullptr; }

// Boards that predate the timers and the IRIG-B receiver.
bool HasTimersAndIrig(WORD boardType, WORD fpgaRevision) {
    // Revision 0xFF is refused for every board type, before the type is looked at.
    if (fpgaRevision == 0xFF) return false;
    // Only types 0x9000 to 0x9FFF depend on the revision: 33 is refused and 34 accepted. Other
    // types pass with any revision but 0xFF.
    return (boardType & 0xF000) != 0x9000 || fpgaRevision > 33;
}

// Opens the kernel device, maps the global block, checks the revision, and only then fills the
// entry. Each failure after the open closes the device again, so a refused board leaves nothing
// held.
int OpenLocal(INSTANCE_VHLTARN& entry, WORD device, WORD boardType, int slot) {
    int rc = OpenKernelDevice(device);
    if (rc < 0) return rc;
    void* block = nullptr;
    rc = MapMemory(device, &block, GLOBALREG_BANK);
    if (rc < 0) {
        CloseKernelDevice(device);
        return rc;
    }
    auto* regs = static_cast<t_globalRegsTarn*>(block);
    // The volatile cast forces a real read of the register. The check has to wait until here
    // because the revision lies in the block just mapped.
    if (!HasTimersAndIrig(boardType, static_cast<volatile t_globalRegsTarn*>(regs)->fpgaRevision)) {
        CloseKernelDevice(device);
        return enotimersirig;
    }
    entry.globreg = regs;
    // Gives the slot the mapped address as its base, so the shared register functions can pass
    // mapped address plus offset.
    b2drmSetBaseAddress(reinterpret_cast<DWORD_PTR>(regs), slot);
    return 0;
}

// Base 0 and a null globreg make the address built by ReadGlobalWord equal to the bare register
// offset, which is what a remote exchange needs.
int OpenRimo(INSTANCE_VHLTARN& entry, WORD device, int slot) {
    entry.globreg = nullptr;
    b2drmSetBaseAddress(0, slot);
    const int rc = b2drmInitRemoteAccessToDevice(device, GLOBALREG_BANK, slot);
    return rc < 0 ? rc : 0;
}

// The receiver functions refuse the VhlPAK boards, which have none.
int CheckIrigReceiver(int handle) {
    // Returns a negative code or 0, so callers chain their register reads on rc == 0 and test for
    // failure once at the end.
    const INSTANCE_VHLTARN* entry = tarntimers::HeldHandle(handle);
    if (!entry) return ebaddevhandle;
    WORD boardType = 0;
    const int rc = Get_TarnBoard_Type(static_cast<WORD>(entry->device_num), &boardType);
    if (rc < 0) return rc;
    return tarntimers::IsVhlPak(boardType) ? enotforvhlpak : 0;
}

// The timer interrupt is bank 4 of a local board.
int CheckTimerInterrupt(int handle, int* device) {
    // Yields the device number because the interrupt calls of the driver take that and not a
    // handle.
    const INSTANCE_VHLTARN* entry = tarntimers::HeldHandle(handle);
    if (!entry) return ebaddevhandle;
    if (IsRimo(*entry)) return eunsupportedfeature;
    *device = entry->device_num;
    return 0;
}

}  // namespace

WORD g_preloadval = 0;

namespace tarntimers {

INSTANCE_VHLTARN* HeldHandle(int handle) {
    // The range test must stay first, as it guards the table index. The count test turns away
    // entries that were never opened or are already released.
    if (handle < 0 || handle >= NUMBOARDS || vhlTarncard[handle].allocCounter <= 0) return nullptr;
    return &vhlTarncard[handle];
}

int ReadGlobalWord(int handle, size_t offset, const char* name, WORD* value) {
    // For a Rimo box globreg is null, so the sum is just the offset. For a local board it is the
    // mapped address of the register.
    const DWORD_PTR address = reinterpret_cast<DWORD_PTR>(vhlTarncard[handle].globreg) + offset;
    *value = b2drmReadWordFromDpr(address, name, Slot(handle));
    // The read returns only the word, so a failure has to be fetched from the slot afterwards. On
    // failure *value has been overwritten already and must not be used.
    return b2drmLastAccessError(Slot(handle));
}

int WriteGlobalWord(int handle, size_t offset, const char* name, WORD value) {
    const DWORD_PTR address = reinterpret_cast<DWORD_PTR>(vhlTarncard[handle].globreg) + offset;
    b2drmWriteWordToDpr(address, value, name, Slot(handle));
    return b2drmLastAccessError(Slot(handle));
}

void CarryIrigTime(t_IrigTime& time) {
    // The tests run from seconds up to days so that one carry can set off the next: day 12,
    // 23:59:60 becomes day 13, 00:00:00. They look for the exact limit, which is enough after
    // adding one second to a valid time.
    if (time.seconds == 60) {
        time.seconds = 0;
        ++time.minutes;
    }
    if (time.minutes == 60) {
        time.minutes = 0;
        ++time.hours;
    }
    if (time.hours == 24) {
        time.hours = 0;
        time.days = (time.days == 365 || time.days == 366) ? 0 : static_cast<WORD>(time.days + 1);
    }
}

}  // namespace tarntimers

using tarntimers::BcdDigit;
using tarntimers::HeldHandle;
using tarntimers::ReadGlobalWord;
using tarntimers::WriteGlobalWord;

// ---------------------------------------------------------------- handles

extern "C" int Init_Timers_Tarn(WORD device_num, int* pHandle) {
    WORD boardType = 0;
    int rc = Get_TarnBoard_Type(device_num, &boardType);
    if (rc < 0) return rc;

    // Nothing can be held on the first call, so the search for an existing handle is skipped.
    if (m_firsttimeTimers) {
        for (INSTANCE_VHLTARN& entry : vhlTarncard) entry.allocCounter = 0;
        m_firsttimeTimers = 0;
    } else {
        for (int h = 0; h < NUMBOARDS; ++h) {
            // Sharing keeps one open and one slot per device. Every successful Init_Timers_Tarn
            // therefore needs its own Release_Timers_Tarn.
            if (vhlTarncard[h].allocCounter > 0 && vhlTarncard[h].device_num == device_num) {
                ++vhlTarncard[h].allocCounter;
                *pHandle = h;
                return 0;
            }
        }
    }

    int handle = 0;
    while (handle < NUMBOARDS && vhlTarncard[handle].allocCounter != 0) ++handle;
    // Every entry is held by a different device, so the limit counts devices and not calls.
    if (handle == NUMBOARDS) return edevtoomany;

    INSTANCE_VHLTARN& entry = vhlTarncard[handle];
    rc = IsRimoFamilyDevice_Tarn(device_num) ? OpenRimo(entry, device_num, Slot(handle))
                                             : OpenLocal(entry, device_num, boardType, Slot(handle));
    // The count is still 0 here, so a failed open leaves the entry free for the next caller.
    if (rc < 0) return rc;
    entry.device_num = device_num;
    ++entry.allocCounter;
    *pHandle = handle;
    return 0;
}

extern "C" int Release_Timers_Tarn(int handle) {
    INSTANCE_VHLTARN* entry = HeldHandle(handle);
    if (!entry) return ebaddevhandle;
    // Only the last holder closes the device; earlier releases just lower the count.
    if (entry->allocCounter == 1) {
        const WORD device = static_cast<WORD>(entry->device_num);
        // Has to be decided before globreg is cleared below, since a null globreg would make a
        // local board look like a Rimo box.
        if (IsRimo(*entry))
            b2drmReleaseRemoteAccessToDevice(device, GLOBALREG_BANK, Slot(handle));
        else
            CloseKernelDevice(device);
        entry->globreg = nullptr;
    }
    --entry->allocCounter;
    return 0;
}

extern "C" int Get_PtrBoardInstance_Tarn(int handle, INSTANCE_VHLTARN** ppBoardInstance) {
    *ppBoardInstance = HeldHandle(handle);
    // The pointer leads into the table itself, not to a copy, so it shows later changes and the
    // entry may be reused after the last release.
    return *ppBoardInstance ? 0 : ebaddevhandle;
}

// ---------------------------------------------------------------- timer and watchdog

extern "C" int StartTimer_Tarn(int handle, unsigned long microsecsToCount, int reload_flag, int interrupt_flag,
                               int globreset_flag, int* timeoffset) {
    *timeoffset = 0;
    const INSTANCE_VHLTARN* entry = HeldHandle(handle);
    if (!entry) return ebaddevhandle;
    // The flags are shifted straight into the control word below, so anything but 0 or 1 would
    // spill into neighbouring bits.
    if (reload_flag != TIMER_RELOAD && reload_flag != TIMER_NO_RELOAD) return eparmreload;
    if (interrupt_flag != TIMER_INTERRUPT && interrupt_flag != TIMER_NO_INTERRUPT) return eparminterrupt;
    if (globreset_flag != TIMER_GLOBRESET && globreset_flag != TIMER_NO_GLOBRESET) return eparmglobalreset;
    if (IsRimo(*entry) && interrupt_flag == TIMER_INTERRUPT) return enotforrimo;

    WORD control = 0;
    int rc = ReadGlobalWord(handle, TARN_GLOBREG(TMcontrol), &control);
    if (rc < 0) return rc;
    // A running timer is never reprogrammed; the caller has to stop it first.
    if (control & kStartBit) return etimerrunning;
    // A period of 0 succeeds without writing a register, and the timer stays stopped.
    if (microsecsToCount == 0) return 0;

    // Microseconds per tick, the fewest that let the period fit 16 bits of ticks.
    const unsigned long prescale = (microsecsToCount - 1) / kMaxTicks + 1;
    // The division rounds up: 65535 us needs prescale 1, 65536 us needs 2, and 100001 us also gets
    // 2. That last period then counts 50000 ticks and reports the 1 us left over in *timeoffset.
    if (prescale > kMaxTicks) return eunsupportedfeature;
    const unsigned long ticks = microsecsToCount / prescale;
    *timeoffset = static_cast<int>(microsecsToCount - ticks * prescale);

    control = static_cast<WORD>(kStartBit | reload_flag << TM_RELOADBIT | interrupt_flag << TM_INTERRUPTBIT |
                                globreset_flag << TM_GLOBRESETBIT);
    // Prescale and preload go in before the control word, whose start bit sets the timer going
    // with them.
    if ((rc = WriteGlobalWord(handle, TARN_GLOBREG(TMprescale), static_cast<WORD>(prescale))) < 0) return rc;
    if ((rc = WriteGlobalWord(handle, TARN_GLOBREG(TMpreload), static_cast<WORD>(ticks))) < 0) return rc;
    return WriteGlobalWord(handle, TARN_GLOBREG(TMcontrol), control);
}

namespace {

// Counter x prescale: the microseconds left.
int ReadRemaining(int handle, unsigned long* microseconds) {
    // The largest product, 65535 * 65535 = 4294836225, still fits a 32-bit unsigned long. A
    // counter of 1200 with prescale 4 gives 4800 us.
    WORD counter = 0;
    WORD prescale = 0;
    int rc = ReadGlobalWord(handle, TARN_GLOBREG(TMcounter), &counter);
    if (rc == 0) rc = ReadGlobalWord(handle, TARN_GLOBREG(TMprescale), &prescale);
    if (rc < 0) return rc;
    *microseconds = static_cast<unsigned long>(counter) * prescale;
    return 0;
}

}  // namespace

extern "C" int StopTimer_Tarn(int handle, unsigned long* timervalue) {
    *timervalue = 0;
    if (!HeldHandle(handle)) return ebaddevhandle;
    WORD control = 0;
    int rc = ReadGlobalWord(handle, TARN_GLOBREG(TMcontrol), &control);
    // Clears the start bit alone, so the reload, interrupt and global-reset flags keep their
    // values. The remaining time is read only after this, when the timer has been told to stop.
    if (rc == 0) rc = WriteGlobalWord(handle, TARN_GLOBREG(TMcontrol), static_cast<WORD>(control & ~kStartBit));
    if (rc < 0) return rc;
    return ReadRemaining(handle, timervalue);
}

extern "C" int ReadTimerValue_Tarn(int handle, DWORD* timervalue) {
    *timervalue = 0;
    if (!HeldHandle(handle)) return ebaddevhandle;
    unsigned long remaining = 0;
    const int rc = ReadRemaining(handle, &remaining);
    if (rc < 0) return rc;
    *timervalue = static_cast<DWORD>(remaining);
    return 0;
}

extern "C" BOOL IsTimerRunning_Tarn(int handle, int* errorcondition) {
    *errorcondition = 0;
    // Since FALSE also means stopped, *errorcondition is what tells a failure from an idle timer.
    if (!HeldHandle(handle)) {
        *errorcondition = ebaddevhandle;
        return FALSE;
    }
    WORD control = 0;
    const int rc = ReadGlobalWord(handle, TARN_GLOBREG(TMcontrol), &control);
    if (rc < 0) {
        *errorcondition = rc;
        return FALSE;
    }
    return (control & kStartBit) ? TRUE : FALSE;
}

// Stop, rewrite the preload, start: the timer counts its whole period again.
extern "C" int ResetWatchdogTimer_Tarn(int handle) {
    if (!HeldHandle(handle)) return ebaddevhandle;
    WORD control = 0;
    int rc = ReadGlobalWord(handle, TARN_GLOBREG(TMcontrol), &control);
    if (rc < 0) return rc;
    // A stopped timer is reported and not started, so this call can only extend a period already
    // running.
    if (!(control & kStartBit)) return etimernotrunning;
    WORD preload = 0;
    if ((rc = WriteGlobalWord(handle, TARN_GLOBREG(TMcontrol), static_cast<WORD>(control & ~kStartBit))) < 0 ||
        (rc = ReadGlobalWord(handle, TARN_GLOBREG(TMpreload), &preload)) < 0)
        return rc;
    // One variable serves all handles, so it shows the last reset on any device.
    g_preloadval = preload;
    if ((rc = WriteGlobalWord(handle, TARN_GLOBREG(TMpreload), preload)) < 0 ||
        (rc = ReadGlobalWord(handle, TARN_GLOBREG(TMcontrol), &control)) < 0)
        return rc;
    // The control word was read again after the stop, so setting the start bit restores the flags
    // chosen in StartTimer_Tarn.
    return WriteGlobalWord(handle, TARN_GLOBREG(TMcontrol), static_cast<WORD>(control | kStartBit));
}

// ---------------------------------------------------------------- timer interrupt

extern "C" int InitializeInterrupt_PTarn(int handle) {
    int device = 0;
    const int rc = CheckTimerInterrupt(handle, &device);
    return rc < 0 ? rc : Vhl_Initialize_Interrupt_For_Module(device, VHLTARN_MODULE_TIMER);
}

extern "C" int Wait_for_Interrupt_PTarn(int handle, unsigned timeout) {
    int device = 0;
    const int rc = CheckTimerInterrupt(handle, &device);
    return rc < 0 ? rc : Vhl_Wait_For_Module_Interrupt(device, VHLTARN_MODULE_TIMER, timeout);
}

extern "C" int Get_Interrupt_Count_PTarn(int handle, unsigned long* Sys_Interrupts_Ptr) {
    int device = 0;
    int rc = CheckTimerInterrupt(handle, &device);
    if (rc < 0) return rc;
    // Collected in a local DWORD, so the caller's counter is left alone when the query fails.
    DWORD count = 0;
    rc = Vhl_Get_Channel_Interrupt_Count(device, VHLTARN_MODULE_TIMER, &count);
    if (rc < 0) return rc;
    *Sys_Interrupts_Ptr = count;
    return 0;
}

// ---------------------------------------------------------------- IRIG-B receiver

extern "C" int SetIrig_Tarn(int handle, WORD flag) {
    const int rc = CheckIrigReceiver(handle);
    if (rc < 0) return rc;
    // The mask lets only bits 9, 8 and 0 through: a flag of 0x0FFF is written as 0x0301.
    return WriteGlobalWord(handle, TARN_GLOBREG(IRcommand), static_cast<WORD>(flag & IRIG_COMMAND_MASK));
}

extern "C" int IsIrigTimeavail_Tarn(int handle, int* availFlag) {
    int rc = CheckIrigReceiver(handle);
    WORD command = 0;
    // Skipped when the receiver check failed, so rc still holds that first error at the test
    // below.
    if (rc == 0) rc = ReadGlobalWord(handle, TARN_GLOBREG(IRcommand), &command);
    if (rc < 0) return rc;
    *availFlag = (command & IRIG_TIME_AVAIL) ? 1 : 0;
    return 0;
}

// The registers hold the frame received last; the time now is one second on.
extern "C" int GetIrigSeconds_Tarn(int handle, unsigned long* seconds) {
    int rc = CheckIrigReceiver(handle);
    WORD command = 0;
    // A day has 86400 seconds, more than 16 bits hold, so bit 16 comes from bit 0 of IRcommand.
    // With that bit set and 14464 in the register, the result is 65536 + 14464 + 1 = 80001.
    WORD secondsOfDay = 0;
    if (rc == 0) rc = ReadGlobalWord(handle, TARN_GLOBREG(IRcommand), &command);
    if (rc == 0) rc = ReadGlobalWord(handle, TARN_GLOBREG(IRsecondsOfDay), &secondsOfDay);
    if (rc < 0) return rc;
    *seconds = ((static_cast<unsigned long>(command & 1) << 16) | secondsOfDay) + 1;
    return 0;
}

extern "C" int GetIrigTime_Tarn(int handle, t_IrigTime* IrigTime) {
    int rc = CheckIrigReceiver(handle);
    WORD d = 0;
    WORD m = 0;
    if (rc == 0) rc = ReadGlobalWord(handle, TARN_GLOBREG(IRdaysHours), &d);
    if (rc == 0) rc = ReadGlobalWord(handle, TARN_GLOBREG(IRminsSecs), &m);
    if (rc < 0) return rc;
    t_IrigTime time;
    // Day digits lie in bits 15..14, 13..10 and 9..6, hour digits in bits 5..4 and 3..0. The word
    // 0x48D4 decodes to day 123, hour 14.
    time.days = static_cast<WORD>(BcdDigit(d, 14, 0x3) * 100 + BcdDigit(d, 10, 0xF) * 10 + BcdDigit(d, 6, 0xF));
    time.hours = static_cast<WORD>(BcdDigit(d, 4, 0x3) * 10 + BcdDigit(d, 0, 0xF));
    time.minutes = static_cast<WORD>(BcdDigit(m, 12, 0x7) * 10 + BcdDigit(m, 8, 0xF));
    // The added second can give 60, which CarryIrigTime resolves: 0x5959 decodes to 59 minutes and
    // 60 seconds and becomes the next full hour.
    time.seconds = static_cast<WORD>(BcdDigit(m, 4, 0x7) * 10 + BcdDigit(m, 0, 0xF) + 1);
    tarntimers::CarryIrigTime(time);
    *IrigTime = time;
    return 0;
}

extern "C" int GetIrigControl_Tarn(int handle, unsigned long* control) {
    int rc = CheckIrigReceiver(handle);
    WORD high = 0;
    WORD low = 0;
    if (rc == 0) rc = ReadGlobalWord(handle, TARN_GLOBREG(IRcontrol1), &high);
    if (rc == 0) rc = ReadGlobalWord(handle, TARN_GLOBREG(IRcontrol2), &low);
    // The mask below keeps 11 bits of IRcontrol1 above the 16 bits of IRcontrol2, 27 in all:
    // 0xFFFF and 0x1234 give 0x07FF1234.
    if (rc < 0) return rc;
    *control = ((static_cast<unsigned long>(high) << 16) & 0x07FFFFFF) | low;
    return 0;
}

#if !VHL_BOARD_SERVICES_OLD
// Units in bits 3..0, tens in bits 8..5; bit 4 is the marker between them.
extern "C" int GetIrigYear_Tarn(int handle, WORD* year) {
    // The result is the year without its century: 0x0045 holds tens 2 and units 5 and gives 25.
    int rc = CheckIrigReceiver(handle);
    WORD y = 0;
    if (rc == 0) rc = ReadGlobalWord(handle, TARN_GLOBREG(IRcontrol2), &y);
    if (rc < 0) return rc;
    *year = static_cast<WORD>(BcdDigit(y, 5, 0xF) * 10 + BcdDigit(y, 0, 0xF));
    return 0;
}
#endif
