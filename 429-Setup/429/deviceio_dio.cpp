// Interrupt waits and counts of the discrete block of 429 boards: through the
// discrete library for the block of a Rimo box (the box's discrete module),
// through the kernel-device layer (bank 0) for the block of a local board; a
// simulated block never waits. Blocks of boxes and local blocks are not
// waited on together: such a list goes to the kernel wait as a whole.
#include "zel_access.h"

#include "deviceio.h"
#include "tarn_errors.h"
#include "vhldiscr.h"

#include <algorithm>
#include <array>

namespace {

// One pair per block handle at most: the table's size.
constexpr int kMaxWaitHandles = ZEL_MAX_HANDLES;

bool Simulated(const t_INSTANCE_DIO& d) { return d.card_addr == ZEL_SIMULATED_DEVICE; }

}  // namespace

extern "C" {

int Wait_For_Interrupt_DIO(int brddio, unsigned timeout) {
    if (ZelCheckDioHandle(brddio) != 0) return ZEL_EBADHANDLE;
    const t_INSTANCE_DIO& d = carddio429[brddio];
    if (Simulated(d)) return 0;
    if (ZelDioInBox(d)) return Wait_For_Interrupt_DISCR(d.rimoDiscrHandle, timeout);
    return Vhl_Wait_For_Module_Interrupt(d.card_addr, d.module, timeout);
}

int Get_Interrupt_Count_DIO(int brddio, unsigned* Sys_Interrupts_Ptr) {
    if (ZelCheckDioHandle(brddio) != 0) return ZEL_EBADHANDLE;
    const t_INSTANCE_DIO& d = carddio429[brddio];
    if (Simulated(d)) return 0;
    if (ZelDioInBox(d)) return Get_Interrupt_Count_DISCR(d.rimoDiscrHandle, Sys_Interrupts_Ptr);
    return Vhl_Get_Channel_Interrupt_Count(d.card_addr, d.module, Sys_Interrupts_Ptr);
}

int Wait_For_Multiple_Interrupts_DIO(int numints, int* handle_array, unsigned timeout,
                                     unsigned long* Interrupt_Bitfield) {
    if (numints < 1 || numints > kMaxWaitHandles) return ekernelbadparam;
    // Every handle is checked before any entry is read for it.
    for (int i = 0; i < numints; ++i)
        if (ZelCheckDioHandle(handle_array[i]) != 0) return ZEL_EBADHANDLE;

    const bool allInBoxes =
        std::all_of(handle_array, handle_array + numints, [](int h) { return ZelDioInBox(carddio429[h]); });
    if (allInBoxes) {
        std::array<int, kMaxWaitHandles> discretes{};
        for (int i = 0; i < numints; ++i) discretes[i] = carddio429[handle_array[i]].rimoDiscrHandle;
        return Wait_For_Multiple_Interrupts_DISCR(numints, discretes.data(), timeout, Interrupt_Bitfield);
    }

    std::array<t_VhlDevModPair, kMaxWaitHandles> pairs{};
    for (int i = 0; i < numints; ++i) {
        const t_INSTANCE_DIO& d = carddio429[handle_array[i]];
        // A simulated block ends the wait at once; no pair was waited on.
        if (Simulated(d)) {
            *Interrupt_Bitfield = 0;
            return 0;
        }
        pairs[i] = t_VhlDevModPair{d.card_addr, d.module};
    }
    DWORD interrupted = 0;
    const int rc = Vhl_Wait_For_Multiple_Interrupts(numints, pairs.data(), timeout, &interrupted);
    *Interrupt_Bitfield = interrupted;
    return rc;
}

}  // extern "C"
