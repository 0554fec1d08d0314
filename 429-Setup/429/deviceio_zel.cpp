// Interrupt waits and counts of 429 module handles: through the
// remote-access library for a module in a Rimo box (slot handle + 100),
// through the kernel-device layer for a module on a local board; a simulated
// module never waits. A wait on several handles goes to the remote-access
// library's mixed wait as soon as one of them is in a box.
#include "zel_access.h"

#include "Bridge2DeviceRawMemory.h"
#include "deviceio.h"
#include "vhldiscr.h"

#include <algorithm>
#include <array>

namespace {

constexpr int kMaxWaitHandles = 100;

bool Simulated(const INSTANCE_ZEL& z) { return z.card_addr == ZEL_SIMULATED_DEVICE; }

bool RemoteSlot(int handlezel) { return b2drmIsRemoteAccessFlag(ZelSlot(handlezel)) == 1; }

// Discrete handle of the open discrete block of the module's box, or -1.
// The open of the block keeps it under the block's own index, which a 429
// handle never shares, so it is looked up by device.
int BoxBlockDiscrete(const INSTANCE_ZEL& z) {
    for (int i = 0; i < ZEL_MAX_HANDLES; ++i) {
        const t_INSTANCE_DIO& d = carddio429[i];
        if (ZelCheckDioHandle(i) == 0 && d.isRimo == 1 && d.card_addr == z.card_addr) return d.rimoDiscrHandle;
    }
    return -1;
}

}  // namespace

extern "C" {

int Wait_For_Interrupt_Zel(int handlezel, unsigned timeout) {
    if (ZelCheckHandle(handlezel) != 0) return ZEL_EBADHANDLE;
    const INSTANCE_ZEL& z = cardzel[handlezel];
    if (Simulated(z)) return 0;
    if (RemoteSlot(handlezel)) return b2drmWaitForModuleInterrupt(ZelSlot(handlezel), timeout);
    return Vhl_Wait_For_Module_Interrupt(z.card_addr, z.module, timeout);
}

int Get_Interrupt_Count_Zel(int handlezel, unsigned* Sys_Interrupts_Ptr) {
    if (ZelCheckHandle(handlezel) != 0) return ZEL_EBADHANDLE;
    const INSTANCE_ZEL& z = cardzel[handlezel];
    if (Simulated(z)) return 0;
    if (!RemoteSlot(handlezel)) return Vhl_Get_Channel_Interrupt_Count(z.card_addr, z.module, Sys_Interrupts_Ptr);
    int rc = b2drmGetModuleInterruptCount(ZelSlot(handlezel), Sys_Interrupts_Ptr);
    const int discrete = BoxBlockDiscrete(z);
    if (rc != 0 || discrete < 0) return rc;
    // The box's discrete block interrupts through the box as well.
    unsigned blockCount = 0;
    rc = Get_Interrupt_Count_DISCR(discrete, &blockCount);
    if (rc == 0) *Sys_Interrupts_Ptr += blockCount;
    return rc;
}

int Wait_For_Multiple_Interrupts_Zel(int numints, int* handle_array, unsigned timeout,
                                     unsigned long* pInterrupt_Bitfield) {
    if (numints < 1 || numints > kMaxWaitHandles) return ZEL_ENOHANDLE;
    // Every handle is checked before any entry is read for it.
    for (int i = 0; i < numints; ++i)
        if (ZelCheckHandle(handle_array[i]) != 0) return ZEL_EBADHANDLE;

    const bool anyInBox =
        std::any_of(handle_array, handle_array + numints, [](int h) { return cardzel[h].isRimo == 1; });
    if (anyInBox) {
        // A local module is registered in the remote-device table under the same slot.
        std::array<int, kMaxWaitHandles> slots{};
        for (int i = 0; i < numints; ++i) slots[i] = ZelSlot(handle_array[i]);
        return b2drmWait_For_Multiple_Interrupts_Qz(numints, slots.data(), timeout, pInterrupt_Bitfield);
    }

    std::array<t_VhlDevModPair, kMaxWaitHandles> pairs{};
    for (int i = 0; i < numints; ++i) {
        const INSTANCE_ZEL& z = cardzel[handle_array[i]];
        pairs[i] = t_VhlDevModPair{z.card_addr, z.module};
    }
    DWORD interrupted = 0;
    const int rc = Vhl_Wait_For_Multiple_Interrupts(numints, pairs.data(), timeout, &interrupted);
    *pInterrupt_Bitfield = interrupted;
    return rc;
}

}  // extern "C"
