// Handle tables of the 429 library and the opens: initialising or attaching a
// 429 module (local board, Rimo box or simulated in host memory), opening the
// discrete block of a 429 board, releasing both, the current handle, the DMA
// preference and the reset test. Also the handle checks and the bump
// allocator that the other units share.
#include "zel_access.h"

#include "console_utils.h"
#include "deviceio.h"
#include "vhldiscr.h"
#include "vhltarn.h"

#include <cstdlib>
#include <cstring>

// Opens and releases 429 modules and discrete blocks, and keeps both in two tables that share one
// index. An open finds the existing handle or the first free index, sets up access to the board,
// box or host block, brings the hardware up and marks the entry allocated as its last steps. It
// also marks the same index in the other table, with heldByDio or heldBy429, so that neither kind
// of open can take an index the other uses. The handle checks test these marks, and a release
// clears them in both tables. The allocator hands out module memory from dataptr, which a
// successful 429 open puts back to the start.
INSTANCE_ZEL cardzel[ZEL_MAX_HANDLES];
t_INSTANCE_DIO carddio429[ZEL_MAX_HANDLES];
// Stored by Init_Attach_Module_Zel and Select_Module_Zel; opening a discrete block leaves it
// alone. wait2micro takes its module from here.
int g_handlezel = 0;
int struct_initialized = 0;
usint modtype = 0;

namespace {

// With the sleep below this bounds a wait for the firmware at 20 * 500 ms, about 10 seconds.
constexpr int kReadyPolls = 20;
constexpr unsigned kReadyPollSleepMs = 500;
constexpr usint kMaxModuleNumber = 15;
// 1023 is 0x3FF, one bit for each of the channels 0 to 9.
constexpr usint kMaxEnableMask = 1023;
constexpr usint kType1EnableLimit = 31;
// An exclusive limit, while the one below is inclusive: both leave the bits of channels 0 to 5.
constexpr usint kType3XmtLimit = 64;
constexpr usint kType4EnableLimit = 63;
constexpr usint kModuleTypeCode429 = 4;
constexpr usint kModuleTypeCode32Bit = 0x20;
constexpr usint kModuleTypeCodeEmpty = 31;
constexpr usint kDioReadyThreshold = 1;
constexpr int kRimoDiscreteModule = 2;
constexpr int kDioDiscretes = 4;
// All four bytes differ, so a lost or swapped half shows up in the comparison.
constexpr uint kDwordTestPattern = 0x12345678;

// Simulated module presets.
constexpr usint kSimRevision = 0x110;
constexpr usint kSimBoardReady = 0x3000;
constexpr usint kSimHostReady = 0x1234;
constexpr usint kSimBoardStatus = 0x7FF;
constexpr usint kSimMaxChannels = 10;

bool IsVhlPakBoard(WORD boardType) { return boardType == 0xE902 || boardType == 0xE904; }
bool IsRimoBoard(WORD boardType) { return boardType == 0x5502 || boardType == 0x5508 || boardType == 0x5505; }

// Bank 4 is skipped: modules 0 to 3 keep their number, module 4 becomes bank 5 and module 15
// becomes bank 16.
usint BankOf(usint module) { return module > 3 ? module + 1 : module; }

bool InUse(uint32_t allocated) { return allocated == 1; }

// Writes 0 to board_ready and 1 to soft_reset: the firmware restarts and
// answers with the ready word.
void RequestReset(int h) {
    // The ready word has to go before the reset is requested. Otherwise AwaitReady could find the
    // word left from before the reset and report a module that is still restarting.
    ZEL_WRITE(h, board_ready, 0);
    ZEL_WRITE(h, soft_reset, 1);
}

// Up to 20 reads of board_ready, 500 ms after each one that is not the ready word.
bool AwaitReady(int h) {
    for (int i = 0; i < kReadyPolls; ++i) {
        if (ZEL_READ(h, board_ready) == ZEL_READY_WORD) return true;
        Sleep(kReadyPollSleepMs);
    }
    return false;
}

// Undoes the access that the open of a new entry set up.
void ReleaseAccess(int h) {
    // Relies on isRimo and on module, which holds the bank by now, so both must be set before a
    // failure can lead here.
    INSTANCE_ZEL& z = cardzel[h];
    if (z.isRimo)
        b2drmReleaseRemoteAccessToDevice(z.card_addr, z.module, ZelSlot(h));
    else
        CloseKernelDevice(z.card_addr);
}

// The ring, stack and merge state of the previous user of the entry (or of
// the previous open) belongs to memory the new allocator position forgets.
void ForgetLayout(INSTANCE_ZEL& z) {
    // Counts and pointers are cleared together, so no reader can serve messages buffered under the
    // old layout or follow a pointer into them.
    for (int ch = 0; ch < 11; ++ch) {
        z.cur_read_ptr[ch] = 0;
        z.rcv_start[ch] = 0;
        z.rcv_end[ch] = 0;
        z.lastCountRead[ch] = 0;
        z.labelsInRcvBuffer[ch] = 0;
        z.counterHi[ch] = 0;
        z.mBufManagement[ch].numMsgsInLclBuffer = 0;
        z.mBufManagement[ch].pNextIRIGMsgInLclBuffer = nullptr;
        z.mBufManagement[ch].pNextSeqMsgInLclBuffer = nullptr;
        z.mBufManagement[ch].pNextDataMsgInLclBuffer = nullptr;
        z.dmaShadowBuffer[ch].dmaShadowBufferHasData = 0;
    }
    for (int ch = 0; ch < ZEL_NUM_CHANNELS; ++ch) {
        z.transmit_data_begin[ch] = 0;
        z.total_num_messages[ch] = 0;
    }
    z.mergestart = 0;
    z.mergeend = 0;
    z.nextTTagEntry = 0;
    z.isTTagDataWrapped = 0;
}

// The simulated module: a zeroed host block as large as a bank.
int OpenSimulated(int h, usint* pEnabled, usint* pXmt, bool init) {
    INSTANCE_ZEL& z = cardzel[h];
    auto* block = static_cast<unsigned char*>(std::calloc(1, ZEL_BANK_SIZE));
    // The entry is not yet marked allocated, so after this failure the index stays free.
    if (!block) return ZEL_ENOMEM_SIM;
    z.segaddr = block;
    z.glob = reinterpret_cast<GLOBAL*>(block);
    z.dataptr = ZEL_ALLOC_START;
    z.isRimo = 0;
    z.isVhlPAK = 0;
    GLOBAL* g = z.glob;
    g->revision = kSimRevision;
    g->board_ready = kSimBoardReady;
    g->host_ready = kSimHostReady;
    g->brd_status = kSimBoardStatus;
    z.max_channels = kSimMaxChannels;
    z.dmaAvailable = 0;
    z.useDmaIfAvailable = 0;
    // On an attach the block is freshly zeroed, so both masks come back as 0. On an init the roles
    // are filled in from the transmit mask: 0x5 makes channels 0 and 2 transmitters and the others
    // receivers.
    if (init) {
        g->ch_xmt_rcv = *pXmt;
        g->ch_enable = *pEnabled;
        for (int ch = 0; ch < ZEL_NUM_CHANNELS; ++ch)
            g->ch_config[ch] = (*pXmt & (1u << ch)) ? ZEL_ROLE_TRANSMIT : ZEL_ROLE_RECEIVE;
    } else {
        *pXmt = g->ch_xmt_rcv;
        *pEnabled = g->ch_enable;
    }
    z.intnum = 1;
    return 0;
}

// Access to a new entry of a Rimo box or a local board.
int SetUpAccess(int h, usint device, usint module) {
    INSTANCE_ZEL& z = cardzel[h];
    if (z.isRimo) {
        // Memory in a box is not mapped into the process. The null pointers keep code such as
        // wait2micro from reading through an address left by an earlier user of the entry.
        z.segaddr = nullptr;
        z.glob = nullptr;
        b2drmSetBaseAddress(0, ZelSlot(h));
        const int rc = b2drmInitRemoteAccessToDevice(device, z.module, ZelSlot(h));
        if (rc < 0) return rc;
        z.intnum = 1;
        return 0;
    }
    // From here on each failure has to close the kernel device again, because the caller returns
    // the error without any clean-up.
    int rc = OpenKernelDevice(z.card_addr);
    if (rc != 0) return rc;
    void* base = nullptr;
    rc = MapMemory(z.card_addr, &base, z.module);
    if (rc != 0) {
        CloseKernelDevice(z.card_addr);
        return rc;
    }
    z.segaddr = static_cast<unsigned char*>(base);
    z.glob = static_cast<GLOBAL*>(base);
    int irq = 0;
    Get_IRQ_Number(z.card_addr, &irq);
    z.intnum = irq;
    // A local module gets a slot in the remote-access library too, which lets
    // Wait_For_Multiple_Interrupts_Zel mix it with modules in a box.
    rc = b2drmInitNonRemoteAccessToDevice(device, module, ZelSlot(h));
    if (rc < 0) {
        CloseKernelDevice(z.card_addr);
        return rc;
    }
    return 0;
}

// Module type and highest channel; -429 for a 5-channel module asked to
// enable a channel it does not have.
int DetectType(int h, const usint* pEnabled, bool init, bool isNew) {
    INSTANCE_ZEL& z = cardzel[h];
    if (z.isVhlPAK) {
        // The discrete registers lie inside the memory SetUpAccess mapped, so segaddr must be
        // valid before this runs.
        auto* dio = reinterpret_cast<volatile t_vhl_dio_reg*>(z.segaddr + ZEL_DIO_REG_OFFSET);
        carddio429[h].vhl_dioreg = dio;
        // The low four bits tell the variants apart. For other values the type and max_channels
        // stay as the entry had them. max_channels is the highest channel number, not a count: 9
        // stands for ten channels.
        switch (dio->hwid & 0xF) {
        case 10:
            z.type = ZEL_TYPE_VHLPAK_10;
            z.max_channels = 9;
            break;
        case 13:
            z.type = ZEL_TYPE_VHLPAK_13;
            z.max_channels = 5;
            // Only an init may reset; an attach has to leave a running module undisturbed.
            if (init) dio->reset = 1;
            break;
        default:
            break;
        }
        return 0;
    }
    // The top four bits of the register hold the number of channels: 0x5012 >> 12 gives 5, so the
    // highest channel is 4.
    if ((ZEL_READ(h, hw_revision) >> 12) == 5) {
        z.type = ZEL_TYPE_5CHANNEL;
        z.max_channels = 4;
        // 31 covers channels 0 to 4; a mask of 32 would ask for channel 5.
        if (init && *pEnabled > kType1EnableLimit) {
            // Access is given back only if this open set it up. On a repeated open it belongs to
            // the handle the caller already holds.
            if (isNew) ReleaseAccess(h);
            return ZEL_ETYPE1_ENABLE;
        }
    } else {
        z.type = ZEL_TYPE_10CHANNEL;
        z.max_channels = 9;
    }
    return 0;
}

// Transmit mask first, then the channels come up one at a time, then the
// configuring reset.
int Configure(int h, usint enabled, usint xmt, bool isNew) {
    ZEL_WRITE(h, ch_xmt_rcv, xmt);
    // Each write holds the channels enabled so far plus the next one: a mask of 0x15 is written as
    // 0x01, 0x05 and 0x15, with a pause after each.
    usint accumulated = 0;
    for (int ch = 0; ch < ZEL_NUM_CHANNELS; ++ch) {
        const usint bit = static_cast<usint>(1u << ch);
        accumulated = static_cast<usint>(accumulated + (enabled & bit));
        if (enabled & bit) {
            ZEL_WRITE(h, ch_enable, accumulated);
            Sleep(1);
        }
    }
    RequestReset(h);
    if (!AwaitReady(h)) {
        if (isNew) ReleaseAccess(h);
        return ZEL_ENOTREADY_CONFIG;
    }
    return 0;
}

// A module whose type code has bit 5 set may take 32-bit accesses; check it.
BOOL Test32BitAccess(int h) {
    // The word at offset 0 is overwritten and left at 0, not restored, so this may only run on a
    // module that has just been initialised.
    Vhl_Poke_DWORD_Zel(h, 0, kDwordTestPattern);
    // Starts at 0 so that a read that stores nothing fails the comparison.
    uint back = 0;
    Vhl_Peek_DWORD_Zel(h, 0, &back);
    Vhl_Poke_DWORD_Zel(h, 0, 0);
    return back == kDwordTestPattern ? 1 : 0;
}

// Index of the open 429 handle of (device, module), or -1.
int FindOpen429(usint device, usint module) {
    for (int h = 0; h < ZEL_MAX_HANDLES; ++h) {
        const INSTANCE_ZEL& z = cardzel[h];
        // Compares the number the caller gave, not z.module, which holds the bank: module 4 is
        // stored as bank 5 and would otherwise be taken for module 5. Simulated modules are passed
        // over, so each simulated open gets an entry of its own.
        if (InUse(z.allocated) && !z.heldByDio && z.card_addr != ZEL_SIMULATED_DEVICE &&
            z.card_addr == device && z.originalModuleNumber == module)
            return h;
    }
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared inside the library.

int ZelCheckHandle(int handlezel) {
    if (handlezel < 0 || handlezel >= ZEL_MAX_HANDLES) return ZEL_EBADHANDLE;
    const INSTANCE_ZEL& z = cardzel[handlezel];
    // An index held by a discrete block is allocated here too, so the allocated mark alone does
    // not make it a 429 handle.
    if (z.allocated != 1 || z.heldByDio) return ZEL_EBADHANDLE;
    return 0;
}

// The counterpart of ZelCheckHandle: an index that a 429 module occupies is refused, although its
// entry in this table is marked allocated.
int ZelCheckDioHandle(int handledio) {
    if (handledio < 0 || handledio >= ZEL_MAX_HANDLES) return ZEL_EBADHANDLE;
    const t_INSTANCE_DIO& d = carddio429[handledio];
    if (d.allocated != 1 || d.heldBy429) return ZEL_EBADHANDLE;
    return 0;
}

// Tells whether the bytes fit behind the padding that alignment needs. At position 0x1002 with
// alignment 8 the pad is 6 and the block starts at 0x1008; an aligned position gets no pad.
// Alignment 0 or 1 skips the division. The sum is taken in 64 bits, so a huge size cannot wrap
// round and seem to fit, and a block may end exactly at the end of the area.
bool ZelHasRoom(const INSTANCE_ZEL& inst, uint32_t bytes, uint32_t alignment) {
    const uint64_t pos = inst.dataptr;
    const uint64_t pad = alignment > 1 ? (alignment - pos % alignment) % alignment : 0;
    return pos + pad + bytes <= ZEL_ALLOC_AREA_END;
}

// Returns the offset of the block in module memory, or -1 with the position unchanged. The
// position only moves forward, past padding and block; single blocks cannot be given back.
int32_t ZelAllocate(INSTANCE_ZEL& inst, uint32_t bytes, uint32_t alignment) {
    if (!ZelHasRoom(inst, bytes, alignment)) return -1;
    const uint64_t pos = inst.dataptr;
    const uint64_t pad = alignment > 1 ? (alignment - pos % alignment) % alignment : 0;
    const uint64_t start = pos + pad;
    inst.dataptr = static_cast<DWORD_PTR>(start + bytes);
    return static_cast<int32_t>(start);
}

// ---------------------------------------------------------------------------

void Init_Instance_Structs(void) {
    for (int h = 0; h < ZEL_MAX_HANDLES; ++h) {
        INSTANCE_ZEL& z = cardzel[h];
        // Entries are marked free without releasing any access or memory, so this belongs before
        // the first open. Both opens run it themselves while struct_initialized is 0.
        z.allocated = 0;
        z.card_addr = ZEL_FREE_ENTRY;
        z.module = ZEL_FREE_ENTRY;
        z.intnum = 0;
        z.isVhlPAK = 0;
        z.isPCMCIA = 0;
        z.isNiosProcessor = 0;
        z.isRimo = 0;
        z.is32bitAccess = 0;
        z.rimoDiscrHandle = -1;
        z.heldByDio = 0;
        t_INSTANCE_DIO& d = carddio429[h];
        d.allocated = 0;
        d.module = 0;
        d.intnum = 0;
        d.isPCMCIA = 0;
        d.isRimo = 0;
        d.rimoDiscrHandle = -1;
        d.heldBy429 = 0;
    }
    struct_initialized = 1;
}

// The masks are copied because the shared open takes pointers; an init only reads them.
int Init_Module_Zel(usint device_num, usint module_num, usint enabled_channels, usint xmt_channels) {
    usint enabled = enabled_channels;
    usint xmt = xmt_channels;
    return Init_Attach_Module_Zel(device_num, module_num, &enabled, &xmt, 1);
}

// Both masks are zeroed first and filled in only once the open can no longer fail, so after an
// error the caller finds 0 in them.
int Attach_Module_Zel(usint device_num, usint module_num, usint* pEnabled_channels, usint* pXmt_channels) {
    *pEnabled_channels = 0;
    *pXmt_channels = 0;
    return Init_Attach_Module_Zel(device_num, module_num, pEnabled_channels, pXmt_channels, 0);
}

// Returns the handle or an error code. Checks that need no hardware come first, then the entry is
// chosen, the board and module types are read, access is set up for a new entry, and the channel
// limits of the detected type are checked before anything is configured.
int Init_Attach_Module_Zel(usint device_num, usint module_num, usint* pEnabled_channels, usint* pXmt_channels,
                           BOOL initFlag) {
    const bool init = initFlag != 0;
    if (module_num > kMaxModuleNumber) return ZEL_EMODULENUM;
    // Each transmitting channel must also be enabled: enabled 0x3 with transmit 0x4 gives 0x7,
    // which differs from 0x3 and is refused.
    if (init && (*pEnabled_channels > kMaxEnableMask ||
                 static_cast<usint>(*pXmt_channels | *pEnabled_channels) != *pEnabled_channels))
        return ZEL_EBADMASK;
    if (!struct_initialized) Init_Instance_Structs();

    // A module that is already open gets its old handle back and keeps its access; opens are not
    // counted, so one release ends the handle for all its users.
    int h = FindOpen429(device_num, module_num);
    const bool isNew = h < 0;
    if (isNew) {
        for (int i = 0; i < ZEL_MAX_HANDLES && h < 0; ++i)
            if (!InUse(cardzel[i].allocated)) h = i;
        if (h < 0) return ZEL_ETOOMANY;
        cardzel[h].card_addr = device_num;
        cardzel[h].module = module_num;
    }
    g_handlezel = h;
    INSTANCE_ZEL& z = cardzel[h];
    bool dwordCapable = false;

    if (device_num == ZEL_SIMULATED_DEVICE) {
        z.originalModuleNumber = module_num;
        const int rc = OpenSimulated(h, pEnabled_channels, pXmt_channels, init);
        if (rc != 0) return rc;
    } else {
        z.originalModuleNumber = module_num;
        WORD boardType = 0;
        Get_TarnBoard_Type(z.card_addr, &boardType);
        z.isVhlPAK = IsVhlPakBoard(boardType) ? 1 : 0;
        z.isRimo = IsRimoBoard(boardType) ? 1 : 0;
        WORD code = 0;
        const int typeRc = Get_TarnModule_Type(device_num, module_num, &code);
        modtype = code;
        if (typeRc != 0) return typeRc;
        // The type query above takes the caller's number, while mapping, remote access and release
        // work with the bank, so the change happens between them.
        z.module = BankOf(module_num);
        // Bit 5 only announces 32-bit access, so 0x04 and 0x24 both pass as 429 modules. The raw
        // code then tells an empty position from a module of another kind.
        if ((modtype & ~kModuleTypeCode32Bit) != kModuleTypeCode429)
            return modtype == kModuleTypeCodeEmpty ? ZEL_ENOMODULE : ZEL_EWRONGMODULE;
        dwordCapable = (modtype & kModuleTypeCode32Bit) != 0;

        if (isNew) {
            int rc = SetUpAccess(h, device_num, module_num);
            if (rc != 0) return rc;
            // The masks are cleared before this first reset, so the module restarts with no
            // channel enabled; Configure sets the wanted ones later and resets again.
            if (init) {
                ZEL_WRITE(h, board_ready, 0);
                ZEL_WRITE(h, ch_enable, 0);
                ZEL_WRITE(h, ch_xmt_rcv, 0);
                ZEL_WRITE(h, soft_reset, 1);
            }
            // An attach does not reset, so it reads the ready word just once: the module must
            // already be running.
            const bool ready = init ? AwaitReady(h) : ZEL_READ(h, board_ready) == ZEL_READY_WORD;
            if (!ready) {
                ReleaseAccess(h);
                return ZEL_ENOTREADY_OPEN;
            }
        }

        int rc = DetectType(h, pEnabled_channels, init, isNew);
        if (rc != 0) return rc;
        // These limits depend on the type DetectType has just found. The first type may transmit
        // on channels 0 to 5 only, the second has no channel above 5.
        if (init && ((z.type == ZEL_TYPE_VHLPAK_10 && *pXmt_channels >= kType3XmtLimit) ||
                     (z.type == ZEL_TYPE_VHLPAK_13 && *pEnabled_channels > kType4EnableLimit))) {
            if (isNew) {
                // Closing the kernel device is enough here: these types are detected on VhlPAK
                // boards only, and no VhlPAK board type counts as a box.
                CloseKernelDevice(z.card_addr);
                z.card_addr = ZEL_FREE_ENTRY;
            }
            return z.type == ZEL_TYPE_VHLPAK_10 ? ZEL_ETYPE3_XMT : ZEL_ETYPE4_ENABLE;
        }
        if (init) {
            rc = Configure(h, *pEnabled_channels, *pXmt_channels, isNew);
            if (rc != 0) return rc;
        } else {
            *pXmt_channels = ZEL_READ(h, ch_xmt_rcv);
            *pEnabled_channels = ZEL_READ(h, ch_enable);
        }
        // Also done when the module was already open, so offsets handed out earlier can be handed
        // out again; ForgetLayout below drops the state that refers to them.
        z.dataptr = ZEL_ALLOC_START;
        z.dmaAvailable = IsDMASupported_Tarn(device_num) ? 1 : 0;
        z.useDmaIfAvailable = 1;
    }

    ForgetLayout(z);
    // Set only after the last step that can fail. A new entry whose open failed stays unallocated,
    // and the next open can use its index.
    z.allocated = 1;
    z.heldByDio = 0;
    carddio429[h].allocated = 1;
    carddio429[h].heldBy429 = 1;
    z.mrcv_mode = 0;
    const bool nios = (ZEL_READ(h, brd_status) & ZEL_BRD_NIOS) != 0;
    z.isNiosProcessor = nios ? 1 : 0;
    z.supportIrigModeFW = nios ? 1 : 0;
    z.isIrigMode = 0;
    // The test overwrites module memory, so an attached module is not tested and stays without
    // 32-bit access.
    z.is32bitAccess = (init && dwordCapable) ? Test32BitAccess(h) : 0;
    return h;
}

int Release_Module_Zel(int handlezel) {
    if (ZelCheckHandle(handlezel) != 0) return ZEL_EBADHANDLE;
    INSTANCE_ZEL& z = cardzel[handlezel];
    z.allocated = 0;
    carddio429[handlezel].allocated = 0;
    carddio429[handlezel].heldBy429 = 0;
    // The host block came from calloc in OpenSimulated and belongs to this entry, so it is freed
    // here and its pointers are cleared.
    if (z.card_addr == ZEL_SIMULATED_DEVICE) {
        std::free(z.segaddr);
        z.segaddr = nullptr;
        z.glob = nullptr;
    } else if (z.isRimo) {
        // Released under the number the access was opened with: the bank.
        b2drmReleaseRemoteAccessToDevice(z.card_addr, z.module, ZelSlot(handlezel));
        z.isRimo = 0;
        carddio429[handlezel].isRimo = 0;
    } else {
        // The event handle goes while the device is still open.
        Release_Event_Handle_For_Module(z.card_addr, z.module);
        CloseKernelDevice(z.card_addr);
    }
    // Cleared last, because the release calls above still need the device and the bank.
    z.card_addr = ZEL_FREE_ENTRY;
    z.module = ZEL_FREE_ENTRY;
    return 0;
}

// Selects among modules already open and opens nothing. Simulated modules cannot be found this
// way, and on failure the current handle stays as it was.
int Select_Module_Zel(usint device_num, usint module_num) {
    const int h = FindOpen429(device_num, module_num);
    if (h < 0) return ZEL_ENOHANDLE;
    g_handlezel = h;
    return h;
}

int Init_Module_DIO(usint device_num) {
    if (!struct_initialized) Init_Instance_Structs();
    for (int h = 0; h < ZEL_MAX_HANDLES; ++h) {
        const t_INSTANCE_DIO& d = carddio429[h];
        // A second open of the same device returns the first handle without another reset; here
        // too a single release ends it for all users.
        if (InUse(d.allocated) && !d.heldBy429 && d.card_addr != ZEL_SIMULATED_DEVICE && d.card_addr == device_num)
            return h;
    }
    int h = -1;
    // Searching this table alone is enough, since a 429 open marks its index here as well.
    for (int i = 0; i < ZEL_MAX_HANDLES && h < 0; ++i)
        if (!InUse(carddio429[i].allocated)) h = i;
    if (h < 0) return ZEL_ETOOMANY;
    t_INSTANCE_DIO& d = carddio429[h];
    d.card_addr = device_num;

    // The simulated block has no board to ask.
    WORD boardType = 0;
    if (device_num != ZEL_SIMULATED_DEVICE) {
        const int rc = Get_TarnBoard_Type(device_num, &boardType);
        if (rc < 0) return rc;
    }

    // In a box the discretes are reached through the discrete library, on its module 2, so there
    // are no registers to map.
    if (IsRimoBoard(boardType)) {
        const int disc = Init_Module_DISCR(device_num, kRimoDiscreteModule);
        if (disc < 0) return disc;
        d.isRimo = 1;
        d.rimoDiscrHandle = disc;
        cardzel[h].rimoDiscrHandle = disc;
        d.outchannelOffset = 0;
        int rc = 0;
        // Both loops stop at the first negative result, and the second does not start if the first
        // failed, so a single check after them covers all eight calls.
        for (int i = 0; i < kDioDiscretes && rc >= 0; ++i) rc = Configure_Input_Discrete_DISCR(disc, i, 0, 0);
        d.rimoDiscrInTrigMask = 0;
        d.rimoDiscrInTrigValue = 0;
        for (int i = 0; i < kDioDiscretes && rc >= 0; ++i)
            rc = Configure_Output_Discrete_DISCR(disc, i + d.outchannelOffset);
        if (rc < 0) {
            // The discrete module was opened just above and this entry is not yet allocated, so no
            // later release would close it.
            Release_Module_DISCR(disc);
            d.rimoDiscrHandle = -1;
            cardzel[h].rimoDiscrHandle = -1;
            return rc;
        }
        // The shadow is set in host memory only; the flag marks that it still has to be written
        // out.
        for (int i = 0; i < kDioDiscretes; ++i) d.outChannelShadow[i] = 1;
        d.outChannelShadowNeedsFlush = 1;
        d.intnum = 1;
    } else {
        d.isRimo = 0;
        if (device_num == ZEL_SIMULATED_DEVICE) {
            void* block = std::calloc(1, ZEL_DIO_SIM_BLOCK_SIZE);
            if (!block) return ZEL_ENOMEM_SIM;
            d.vhl_dioreg = static_cast<volatile t_vhl_dio_reg*>(block);
            // The zeroed block gets the identification that the branch for a real board checks
            // for.
            d.vhl_dioreg->hwid = ZEL_DIO_HWID;
            d.intnum = 1;
        } else {
            if (!d.isPCMCIA) {
                WORD code = 0;
                const int rc = Get_TarnModule_Type(device_num, 0, &code);
                if (rc != 0) return rc;
                if (code != kModuleTypeCode429)
                    return code == kModuleTypeCodeEmpty ? ZEL_ENOMODULE : ZEL_EWRONGMODULE;
            }
            int rc = OpenKernelDevice(device_num);
            if (rc != 0) return rc;
            void* base = nullptr;
            // The registers are reached through bank 0, which is why module 0 of the board was
            // checked above.
            rc = MapMemory(device_num, &base, 0);
            if (rc != 0) {
                CloseKernelDevice(device_num);
                return rc;
            }
            volatile t_vhl_dio_reg* regs =
                reinterpret_cast<volatile t_vhl_dio_reg*>(static_cast<unsigned char*>(base) + ZEL_DIO_REG_OFFSET);
            d.vhl_dioreg = regs;
            if (regs->hwid != ZEL_DIO_HWID) {
                CloseKernelDevice(device_num);
                return ZEL_EDIO_HWID;
            }
            // Cleared before the reset, like board_ready for a module: a 1 read afterwards can
            // then only come from the restarted block.
            regs->threshold = 0;
            regs->reset = 1;
            bool ready = false;
            for (int i = 0; i < kReadyPolls && !ready; ++i) {
                ready = regs->threshold == kDioReadyThreshold;
                // No sleep once the block is ready; otherwise the wait ends after about 10
                // seconds.
                if (!ready) Sleep(kReadyPollSleepMs);
            }
            if (!ready) {
                CloseKernelDevice(device_num);
                return ZEL_ENOTREADY_DIO;
            }
            int irq = 0;
            Get_IRQ_Number(device_num, &irq);
            d.intnum = irq;
        }
    }
    d.allocated = 1;
    d.heldBy429 = 0;
    // Reserves the index in the 429 table, where heldByDio makes ZelCheckHandle refuse it.
    cardzel[h].allocated = 1;
    cardzel[h].heldByDio = 1;
    return h;
}

int Release_Module_DIO(int handledio) {
    if (ZelCheckDioHandle(handledio) != 0) return ZEL_EBADHANDLE;
    t_INSTANCE_DIO& d = carddio429[handledio];
    d.allocated = 0;
    cardzel[handledio].allocated = 0;
    cardzel[handledio].heldByDio = 0;
    // The kind of block decides what is given back: host memory, the handle of the discrete
    // library, or the event handle and kernel device of a local board. The volatile qualifier has
    // to be cast away for free.
    if (d.card_addr == ZEL_SIMULATED_DEVICE) {
        std::free(const_cast<t_vhl_dio_reg*>(d.vhl_dioreg));
        d.vhl_dioreg = nullptr;
    } else if (d.isRimo) {
        Release_Module_DISCR(d.rimoDiscrHandle);
        d.rimoDiscrHandle = -1;
        cardzel[handledio].rimoDiscrHandle = -1;
        d.isRimo = 0;
        cardzel[handledio].isRimo = 0;
    } else {
        // Module 0, the bank the registers were mapped from.
        Release_Event_Handle_For_Module(d.card_addr, 0);
        CloseKernelDevice(d.card_addr);
    }
    return 0;
}

int Get_DmaAvailable_Zel(int handlezel, int* pDmaEnabled) {
    if (ZelCheckHandle(handlezel) != 0) return ZEL_EBADHANDLE;
    *pDmaEnabled = cardzel[handlezel].dmaAvailable == 1 ? 1 : 0;
    return 0;
}

// Stores the preference without checking that the board supports DMA; that is reported separately
// by Get_DmaAvailable_Zel. A later open of the same module sets it to 1 again.
int Set_UseDmaIfAvailable_Zel(int handlezel, BOOL useDmaFlag) {
    if (ZelCheckHandle(handlezel) != 0) return ZEL_EBADHANDLE;
    cardzel[handlezel].useDmaIfAvailable = useDmaFlag;
    return 0;
}

int Get_UseDmaIfAvailable_Zel(int handlezel, BOOL* pUseDmaFlag) {
    *pUseDmaFlag = 0;
    // The result was zeroed before this check, so a bad handle leaves 0 there.
    if (ZelCheckHandle(handlezel) != 0) return ZEL_EBADHANDLE;
    *pUseDmaFlag = cardzel[handlezel].useDmaIfAvailable;
    return 0;
}

// Really restarts the firmware and blocks until it answers, for up to about 10 seconds. Only the
// handle is checked, not whether the module is in a box, and the allocator position and ring state
// in the entry are left as they were.
int Test_Rimo_ModuleReset_Zel(int handlezel) {
    if (ZelCheckHandle(handlezel) != 0) return ZEL_EBADHANDLE;
    RequestReset(handlezel);
    return AwaitReady(handlezel) ? 0 : ZEL_ETIMEOUT;
}
