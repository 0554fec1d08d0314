// Interrupt waits and counts of discrete modules: through the remote-access
// library for a module in a box, through the kernel-device layer for a
// module on a local board; a simulated module never waits.
#include "vhldiscr.h"

#include "Bridge2DeviceRawMemory.h"
#include "deviceio.h"
#include "discr_access.h"

namespace {

constexpr int kMaxWaitHandles = 64;
constexpr int kMaxWaitHandlesOld = 100;

bool Simulated(const t_INSTANCE_DISCR& inst) { return inst.card_addr == DISCR_SIMULATED_DEVICE; }

bool RemoteSlot(const t_INSTANCE_DISCR& inst) { return b2drmIsRemoteAccessFlag(inst.remoteDevHandle) == 1; }

}  // namespace

extern "C" {

int Wait_For_Interrupt_DISCR(int handledio, unsigned timeout) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    const t_INSTANCE_DISCR& inst = carddiscr[handledio];
    if (Simulated(inst)) return 0;
    if (RemoteSlot(inst)) return b2drmWaitForModuleInterrupt(inst.remoteDevHandle, timeout);
    return Vhl_Wait_For_Module_Interrupt(inst.card_addr, inst.module, timeout);
}

int Get_Interrupt_Count_DISCR(int handledio, unsigned* Sys_Interrupts_Ptr) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    const t_INSTANCE_DISCR& inst = carddiscr[handledio];
    if (Simulated(inst)) return 0;
    if (RemoteSlot(inst)) return b2drmGetModuleInterruptCount(inst.remoteDevHandle, Sys_Interrupts_Ptr);
    return Vhl_Get_Channel_Interrupt_Count(inst.card_addr, static_cast<unsigned>(inst.module), Sys_Interrupts_Ptr);
}

int InitializeInterrupt_DISCR(int handledio) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    const t_INSTANCE_DISCR& inst = carddiscr[handledio];
    if (Simulated(inst) || RemoteSlot(inst)) return 0;
    return Vhl_Initialize_Interrupt_For_Module(inst.card_addr, inst.module);
}

#ifdef VHL_OLD_MULTIPLE_WAIT
// The older state that the builds for the older driver link: every handle
// goes to the remote-access wait by its remote-device slot, local modules
// included. Handles outside the table are still refused: their entries do
// not exist.
int Wait_For_Multiple_Interrupts_DISCR(int numints, int* handle_array, unsigned timeout,
                                       unsigned long* pInterrupt_Bitfield) {
    if (numints > kMaxWaitHandlesOld) return einval;
    int slots[kMaxWaitHandlesOld];
    for (int i = 0; i < numints; ++i) {
        if (handle_array[i] < 0 || handle_array[i] >= MAX_DISCR_HANDLES) return ebadhandle;
        slots[i] = carddiscr[handle_array[i]].remoteDevHandle;
    }
    return b2drmWait_For_Multiple_Interrupts_Qz(numints, slots, timeout, pInterrupt_Bitfield);
}
#else
int Wait_For_Multiple_Interrupts_DISCR(int numints, int* handle_array, unsigned timeout,
                                       unsigned long* pInterrupt_Bitfield) {
    if (numints < 1 || numints > kMaxWaitHandles) return ekernelbadparam;
    // Every handle is checked before any entry of the table is read for it.
    for (int i = 0; i < numints; ++i)
        if (!DiscrHandleOpen(handle_array[i])) return ebadhandle;

    bool anyRemote = false;
    for (int i = 0; i < numints && !anyRemote; ++i) {
        const t_INSTANCE_DISCR& inst = carddiscr[handle_array[i]];
        if (Simulated(inst)) return 0;
        anyRemote = b2drmIsRemoteDevice(static_cast<WORD>(inst.card_addr));
    }

    if (anyRemote) {
        // A local module is registered in the remote-device table under its handle.
        int slots[kMaxWaitHandles];
        for (int i = 0; i < numints; ++i) {
            const t_INSTANCE_DISCR& inst = carddiscr[handle_array[i]];
            slots[i] = inst.isRimo ? inst.remoteDevHandle : handle_array[i];
        }
        return b2drmWait_For_Multiple_Interrupts_Qz(numints, slots, timeout, pInterrupt_Bitfield);
    }

    t_VhlDevModPair pairs[kMaxWaitHandles];
    for (int i = 0; i < numints; ++i) {
        const t_INSTANCE_DISCR& inst = carddiscr[handle_array[i]];
        pairs[i] = t_VhlDevModPair{inst.card_addr, inst.module};
    }
    DWORD interrupted = 0;
    const int rc = Vhl_Wait_For_Multiple_Interrupts(numints, pairs, timeout, &interrupted);
    *pInterrupt_Bitfield = interrupted;
    return rc;
}
#endif

}  // extern "C"
