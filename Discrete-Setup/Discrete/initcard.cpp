// Opening, resetting and releasing discrete modules, their capabilities and
// channel masks, and the identification of a discrete module without
// opening it.
#include "vhldiscr.h"

#include "Bridge2DeviceRawMemory.h"
#include "deviceio.h"
#include "discr_access.h"
#include "vhltarn.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

// Table behind the handles: a handle is an index into it, and the allocated flag decides whether
// an entry counts as open. Init_Attach_Discr claims and fills an entry and Release_Module_DISCR
// gives it back, after which the same index can be handed out for another module.
t_INSTANCE_DISCR carddiscr[MAX_DISCR_HANDLES];

namespace {

constexpr int kHighestModule = 15;
constexpr int kHighestBoxModule = 3;  // a box's module 4 is its global register block
constexpr int kResetPolls = 15;
constexpr auto kResetPollInterval = std::chrono::milliseconds(10);
constexpr int kFixedModeChannels = 10;  // the fixed-mode patterns are of ten channels
constexpr WORD kHmdIdFlag = 8;
constexpr WORD kModuleFamilyHmd = 8;
constexpr WORD kSimModuleFamily = 4;
constexpr WORD kSimAccessWidth = 16;
constexpr WORD kModuleTypeMask = 0x1F;
// Lies just above the bits of kModuleTypeMask, so masking strips it: 0x25 gives type 5 with this
// flag set.
constexpr WORD kModuleType32Bit = 0x20;
constexpr unsigned kDiscrTypeHmdBit = 0x8000;
constexpr unsigned kDiscrType32BitBit = 0x200;
constexpr WORD kHwRevLastWithoutIrigFeatures = 21;
constexpr WORD kLegacyFeaturesOld = 2;
constexpr WORD kLegacyFeaturesNew = 3;

bool gTableInitialised = false;

// Skips bank 4: modules 0 to 3 keep their number, 4 becomes 5 and 15 becomes 16. Mapping a local
// bank needs this number, while the remote-access calls take the module number as the caller gave
// it.
int BankOf(int module) { return module > 3 ? module + 1 : module; }

bool Feature(WORD features, int bit) { return (features >> bit) & 1; }

// The loop must not run again once a handle is open, because clearing allocated would drop modules
// still in use; the flag ensures that.
void InitTableOnce() {
    if (gTableInitialised) return;
    for (t_INSTANCE_DISCR& entry : carddiscr) {
        entry.allocated = 0;
        entry.intnum = 0;
    }
    gTableInitialised = true;
}

// A remote module's accesses return 0 when the box does not answer; what
// went wrong stays in the channel. 0 for local and simulated modules.
int RemoteAccessError(int handledio) {
    const t_INSTANCE_DISCR& inst = carddiscr[handledio];
    return inst.isRimo ? b2drmLastAccessError(inst.remoteDevHandle) : 0;
}

// Releases the entry when the open has to fail with rc.
int FailOpen(int handledio, int rc) {
    // Release refuses an entry that is not allocated, so this path is for failures after allocated
    // is set; earlier ones return directly.
    Release_Module_DISCR(handledio);
    return rc;
}

// Gives the module a zeroed host block laid out like the registers, so register accesses land in
// memory. TakeCapabilities is not run, so optional features stay off from the clearing in
// Init_Attach_Discr; a time-tag request, for example, gets efeature_not_supported_DISCR.
int OpenSimulated(int handledio) {
    t_INSTANCE_DISCR& inst = carddiscr[handledio];
    void* block = std::calloc(1, sizeof(t_vhl_discr_reg));
    if (!block) return sim_no_mem;
    inst.vhl_dioreg = static_cast<volatile t_vhl_discr_reg*>(block);
    inst.vhl_dioreg->hwrev = 0;
    inst.intnum = 1;
    inst.allocated = 1;
    inst.isRimo = 0;
    inst.vhlModuleInfo.moduleType = VHLTARN_MODTYPE_DIO;
    inst.vhlModuleInfo.numOfBitsAccsess = kSimAccessWidth;
    inst.vhlModuleInfo.moduleFamily = kSimModuleFamily;
    std::strcpy(inst.moduleNameStr, "JmdDiscrete");
    inst.maxDiscretes = 20;
    inst.discreteMidChannelNumber = 10;
    return handledio;
}

// Connects the entry to a remote box's module or maps a local board's bank.
int Connect(int handledio, int device_num, int module_num) {
    t_INSTANCE_DISCR& inst = carddiscr[handledio];
    const WORD device = static_cast<WORD>(device_num);
    if (b2drmIsRemoteDevice(device)) {
        inst.isRimo = 1;
        int rc = b2drmInitRemoteDeviceModule(device, static_cast<WORD>(module_num), &inst.remoteDevHandle);
        if (rc < 0) {
            inst.isRimo = 0;
            inst.remoteDevHandle = -1;
            return rc;
        }
        inst.vhl_dioreg = nullptr;
        b2drmSetBaseAddress(0, inst.remoteDevHandle);
        return 0;
    }
    inst.isRimo = 0;
    int rc = OpenKernelDevice(device_num);
    if (rc != 0) return rc;
    void* bank = nullptr;
    rc = MapMemory(device_num, &bank, inst.module);
    if (rc != 0) {
        // The device was opened just above and the entry is not allocated yet, so
        // Release_Module_DISCR could not close it later.
        CloseKernelDevice(device_num);
        return rc;
    }
    inst.vhl_dioreg = static_cast<volatile t_vhl_discr_reg*>(bank);
    // Registers the local module under its handle number, which the multiple-interrupt wait passes
    // as the slot when local and remote modules are waited for together.
    b2drmInitNonRemoteAccessToDevice(device, static_cast<WORD>(module_num), handledio);
    return 0;
}

// Writes 1 to the handshake word, resets, and waits for the module to clear it.
int ResetHandshake(int handledio) {
    // Has to come before the reset: a word that already held 0 would otherwise pass for a finished
    // reset.
    DISCR_WRITE(handledio, trigDest, 1);
    Reset_DISCR(handledio);
    // Sleeps before each read, so a module that never clears the word costs at least 15 times 10
    // ms, 150 ms, before etimeoutreset.
    for (int poll = 0; poll < kResetPolls; ++poll) {
        std::this_thread::sleep_for(kResetPollInterval);
        const WORD handshake = DISCR_READ(handledio, trigDest);
        // Tested before the value, since a failed remote read also yields 0 and would look like a
        // cleared handshake.
        if (int err = RemoteAccessError(handledio)) return err;
        if (handshake == 0) return 0;
    }
    return etimeoutreset;
}

// The feature register decides where it exists; otherwise the hardware revision stands in for it.
// Without the register, revision 21 has the time tag but no IRIG mode, 22 has both, the external
// trigger is taken as present, and waveform, fixed mode and disabled discretes as absent.
void TakeCapabilities(t_INSTANCE_DISCR& inst, WORD hwrev, WORD features) {
    inst.isFeatureRegisterDefined = features != FEATURE_REGISTER_UNDEFINED;
    inst.isDebounceInternal = 0;
    inst.isExternalTrigSupported = 1;
    if (inst.isFeatureRegisterDefined) {
        // One bit sets both fields. Without the register, debounce stays 0 even where the revision
        // grants the time tag.
        inst.isTimetag3ASupported = inst.isDebounceInternal = Feature(features, FEATURE_TIMETAG3A_BIT);
        inst.isExternalTrigSupported = Feature(features, FEATURE_EXTERNAL_TRIGGER_BIT);
        inst.isIrigTtagModeSupported = Feature(features, FEATURE_IRIGB_TTAG_BIT);
        inst.isWaveformSupported = Feature(features, FEATURE_WAVEFORM_BIT);
        inst.isFixedModeSupported = Feature(features, FEATURE_FIXED_MODE_BIT);
        inst.isDisabledDiscretesSupported = Feature(features, FEATURE_DISABLED_DISCRETES_BIT);
    } else {
        inst.isTimetag3ASupported = hwrev >= 21;
        inst.isIrigTtagModeSupported = hwrev >= 22;
        inst.isWaveformSupported = 0;
        inst.isFixedModeSupported = 0;
        inst.isDisabledDiscretesSupported = 0;
    }
    // Depends on the revision alone, with or without a feature register. The limit is hexadecimal,
    // 32 in decimal, so revision 22 without the register has IRIG time tags but no preset.
    inst.isIrigPresetSupported = hwrev >= 0x20;

    // Each rule overrides the ones before it.
    inst.maxDiscretes = 20;
    // The mid channel number is how far ReadFifoEntry shifts the high level word: with 10, its bit
    // 0 becomes bit 10 of the data. It has to change together with maxDiscretes.
    inst.discreteMidChannelNumber = 10;
    if (inst.vhlModuleInfo.moduleFamily == kModuleFamilyHmd) inst.maxDiscretes = inst.discreteMidChannelNumber = 10;
    // Looks at the top four bits only: 0x4012 gives 4, hence 24 channels split at 12.
    if ((hwrev >> 12) == 4) {
        inst.maxDiscretes = 24;
        inst.discreteMidChannelNumber = 12;
    }
    if (inst.vhlTarnBrdType == VHL_BRDTYPE_RIMO || inst.vhlTarnBrdType == VHL_BRDTYPE_QELN)
        inst.maxDiscretes = inst.discreteMidChannelNumber = 8;
}

}  // namespace

extern "C" {

int Init_Module_DISCR(int device_num, int module_num) { return Init_Attach_Discr(device_num, module_num, 1); }

// Skips the reset and its handshake; capabilities and channel masks are still read from the
// module.
int Attach_Module_DISCR(int device_num, int module_num) { return Init_Attach_Discr(device_num, module_num, 0); }

// Returns a handle, or an error code with the entry left free. A module that is already open gives
// back its existing handle at once, without a reset even when resetFlag is 1. Openers are not
// counted, so one release closes it for all of them.
int Init_Attach_Discr(int device_num, int module_num, int resetFlag) {
    const bool simulated = device_num == DISCR_SIMULATED_DEVICE;
    if (module_num < 0 || module_num > kHighestModule) return emodnum;
    if (module_num > kHighestBoxModule && !simulated && b2drmIsRemoteDevice(static_cast<WORD>(device_num)))
        return emodnum;
    InitTableOnce();

    int handledio = -1;
    for (int h = 0; h < MAX_DISCR_HANDLES; ++h) {
        const t_INSTANCE_DISCR& e = carddiscr[h];
        if (e.allocated) {
            // Compares the caller's module number, as the module field holds the bank. Simulated
            // entries never match, so each simulated open gets its own block. The search runs on
            // past the first free entry because the module may be open further along.
            if (e.card_addr != DISCR_SIMULATED_DEVICE && e.card_addr == device_num &&
                e.originalModuleNumber == module_num)
                return h;
        } else if (handledio < 0) {
            handledio = h;
        }
    }
    if (handledio < 0) return eboardtoomany;

    // Nothing of the module that had the entry before carries over.
    t_INSTANCE_DISCR& inst = carddiscr[handledio];
    std::memset(&inst, 0, sizeof inst);
    inst.card_addr = device_num;
    inst.module = module_num;
    // The clearing leaves 0, which is a usable slot number, so "no remote slot" has to be set
    // explicitly.
    inst.remoteDevHandle = -1;
    if (simulated) return OpenSimulated(handledio);

    const WORD device = static_cast<WORD>(device_num);
    int rc = Get_TarnBoard_Type(device, &inst.vhlTarnBrdType);
    if (rc < 0) return rc;
    rc = Get_VhlModule_Info_Tarn(device, static_cast<WORD>(module_num), &inst.vhlModuleInfo, inst.moduleNameStr,
                                 DISCR_MODULE_NAME_SIZE);
    if (rc != 0) return rc;
    inst.originalModuleNumber = module_num;
    inst.module = BankOf(module_num);
    rc = Connect(handledio, device_num, module_num);
    // Connect has already undone its own steps, so nothing is left to release here.
    if (rc != 0) return rc;
    // Set before the reset because Reset_DISCR, MarkDiscreteDesig and Release_Module_DISCR all
    // refuse an entry that is not allocated.
    inst.allocated = 1;

    if (resetFlag == 1) {
        rc = ResetHandshake(handledio);
        if (rc != 0) return FailOpen(handledio, rc);
    }
    // The macro's second argument names the register field, not the variable being declared.
    const WORD hwrev = DISCR_READ(handledio, hwrev);
    if (int err = RemoteAccessError(handledio)) return FailOpen(handledio, err);
    if (hwrev == VHL_DISCR_HWREV_429_DIO) return FailOpen(handledio, ewrngmodule);
    const WORD features = DISCR_READ(handledio, features);
    if (int err = RemoteAccessError(handledio)) return FailOpen(handledio, err);
    TakeCapabilities(inst, hwrev, features);

    if (inst.isRimo)
        inst.intnum = 1;
    else
        Get_IRQ_Number(device_num, &inst.intnum);
    // Needs maxDiscretes and isFixedModeSupported, so it follows TakeCapabilities. The call made
    // through Reset_DISCR during the handshake still saw both as zero.
    MarkDiscreteDesig(handledio);
    if (int err = RemoteAccessError(handledio)) return FailOpen(handledio, err);
    return handledio;
}

// Clears allocated first, so a second release gets ebadhandle instead of freeing the block or
// closing the device twice. What follows depends on how the module was opened: host block, remote
// slot or kernel device.
int Release_Module_DISCR(int handledio) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    t_INSTANCE_DISCR& inst = carddiscr[handledio];
    inst.allocated = 0;
    if (inst.card_addr == DISCR_SIMULATED_DEVICE) {
        std::free(const_cast<t_vhl_discr_reg*>(inst.vhl_dioreg));
        inst.vhl_dioreg = nullptr;
    } else if (inst.isRimo) {
        b2drmReleaseRemoteAccessToDevice(static_cast<WORD>(inst.card_addr), static_cast<WORD>(inst.originalModuleNumber),
                                         inst.remoteDevHandle);
        inst.isRimo = 0;
        inst.remoteDevHandle = -1;
    } else {
        Release_Event_Handle_For_Module(inst.card_addr, inst.module);
        CloseKernelDevice(inst.card_addr);
    }
    return 0;
}

int Reset_DISCR(int handledio) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    DISCR_WRITE(handledio, reset, 1);
    MarkDiscreteDesig(handledio);
    return 0;
}

// Rebuilds the direction, fixed and enabled masks, bit c for channel c, and sorts the module into
// a fixed configuration by counting its channel codes. It runs at the end of an open and after
// each reset.
void MarkDiscreteDesig(int handledio) {
    if (!DiscrHandleOpen(handledio)) return;
    t_INSTANCE_DISCR& inst = carddiscr[handledio];
    inst.discreteDesigIO = 0;
    inst.discreteDesigFixed = 0;
    // The fixed-direction words hold 24 channels.
    const unsigned channels = std::min<unsigned>(inst.maxDiscretes, 24);
    // 20 channels give 0xFFFFF. The cap of 24 also keeps the shift below the width of the word.
    inst.discreteDesigEnabled = (1u << channels) - 1;

    if (!inst.isFixedModeSupported) {
        inst.fixedConfig = FIXEDMODE_CONFIG_I0;
    } else {
        WORD codes[3] = {0, 0, 0};
        b2drmReadWordBufferFromDpr(DiscrRegAddress(handledio, DISCR_REG_OFFSET(fixedConfig)), codes, 3,
                                   "Init_Module_DISCR", inst.remoteDevHandle);
        int in = 0, out = 0, free = 0;
        for (unsigned c = 0; c < channels; ++c) {
            const uint32_t bit = 1u << c;
            // Two bits per channel, eight channels per word: channel 13 is in codes[1], shifted
            // right by 10.
            switch ((codes[c / 8] >> (2 * (c % 8))) & 3) {
            case FIXED_CODE_INPUT:
                inst.discreteDesigFixed |= bit;
                ++in;
                break;
            case FIXED_CODE_OUTPUT:
                inst.discreteDesigIO |= bit;
                inst.discreteDesigFixed |= bit;
                ++out;
                break;
            case FIXED_CODE_FREE:
                ++free;
                break;
            default:  // off
                // An off channel counts as fixed but not enabled and adds to none of the counters,
                // so a ten-channel module with one off channel ends as FIXEDMODE_CONFIG_OTHER.
                inst.discreteDesigFixed |= bit;
                inst.discreteDesigEnabled &= ~bit;
                break;
            }
        }
        if (out == kFixedModeChannels)
            inst.fixedConfig = FIXEDMODE_CONFIG_I4;
        else if (in == kFixedModeChannels)
            inst.fixedConfig = FIXEDMODE_CONFIG_I1;
        else if (free == kFixedModeChannels)
            inst.fixedConfig = FIXEDMODE_CONFIG_I0;
        else if (out == 4 && in == 6)
            inst.fixedConfig = FIXEDMODE_CONFIG_I2;
        else if (out == 6 && in == 4)
            inst.fixedConfig = FIXEDMODE_CONFIG_I3;
        else
            inst.fixedConfig = FIXEDMODE_CONFIG_OTHER;
    }
    // Both shadow words restart at all ones, so a reset discards what they held.
    inst.outputShadowReg[0] = inst.outputShadowReg[1] = 0xFFFF;
}

int Get_HWRev_DISCR(int handledio, WORD* hwRev) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    *hwRev = DISCR_READ(handledio, hwrev);
    return 0;
}

int Get_Time_Tag_DISCR(int handledio, unsigned* ttag) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    if (!carddiscr[handledio].isTimetag3ASupported) return efeature_not_supported_DISCR;
    // The first read of the low word latches the counter.
    (void)DISCR_READ(handledio, ttaglo3A);
    // This second read supplies the low half and the high word follows it; high 1 and low 2 give
    // 0x00010002.
    const WORD low = DISCR_READ(handledio, ttaglo3A);
    const WORD high = DISCR_READ(handledio, ttaghi3A);
    *ttag = static_cast<unsigned>(high) << 16 | low;
    return 0;
}

int Get_Number_Of_Channels_DISCR(int handledio, int* pNumberOfChannels) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    *pNumberOfChannels = carddiscr[handledio].maxDiscretes;
    return 0;
}

// Reports what MarkDiscreteDesig last stored; the module itself is not read.
int Get_Fixed_Discretes_Mode_DISCR(int handledio, int* pFixedDiscrMode) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    *pFixedDiscrMode = carddiscr[handledio].fixedConfig;
    return 0;
}

// Where the register is undefined, a substitute is chosen by revision: 21 and below give
// kLegacyFeaturesOld, 22 and above kLegacyFeaturesNew.
int Get_Module_Features_DISCR(int handledio, WORD* pFeatures) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    WORD features = DISCR_READ(handledio, features);
    if (features == FEATURE_REGISTER_UNDEFINED) {
        const WORD hwrev = DISCR_READ(handledio, hwrev);
        features = hwrev > kHwRevLastWithoutIrigFeatures ? kLegacyFeaturesNew : kLegacyFeaturesOld;
    }
    *pFeatures = features;
    return 0;
}

// Hands out the live table entry, not a copy, so it is valid only until the handle is released.
// The pointer is null when the handle is refused.
int Get_PtrModuleInstance_DISCR(int handledio, t_INSTANCE_DISCR** ppModuleInstance) {
    *ppModuleInstance = nullptr;
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    *ppModuleInstance = &carddiscr[handledio];
    return 0;
}

// Works from device and module numbers and claims no handle. The result holds the board type in
// the upper 16 bits and the module type with its flags below: board type 3 with both flags gives
// 0x38200 plus the module type.
int Get_DiscreteModule_Type_DISCR(WORD device_num, WORD module_num, unsigned* pDiscrModType,
                                  WORD* pVhlTarnModType, BOOL* pHmdFlag, BOOL* p32bitAccessFlag) {
    *pDiscrModType = VHLTARN_MODTYPE_NONE;
    *pVhlTarnModType = VHLTARN_MODTYPE_NONE;
    *pHmdFlag = 0;
    *p32bitAccessFlag = 0;

    WORD boardType = 0;
    int rc = Get_TarnBoard_Type(device_num, &boardType);
    if (rc < 0) return rc;
    WORD moduleType = 0;
    rc = Get_TarnModule_Type(device_num, module_num, &moduleType);
    if (rc < 0) return rc;
    *pVhlTarnModType = moduleType & kModuleTypeMask;
    // The type found is already stored for the caller, so it can be read even when ewrngmodule is
    // returned.
    if (*pVhlTarnModType != VHLTARN_MODTYPE_DIO)
        return *pVhlTarnModType == VHLTARN_MODTYPE_NONE ? enomodule : ewrngmodule;
    if (moduleType & kModuleType32Bit) *p32bitAccessFlag = 1;

    WORD id = 0;
    if (b2drmIsRemoteDevice(device_num)) {
        if (module_num > kHighestBoxModule) return emodnum;
        char name[] = "temp_vhl_discr_reg->hmd_id";
        rc = b2drmOpenReadWORDClose(device_num, module_num, DISCR_REG_OFFSET(hmd_id), name, &id, -1);
        if (rc != 0) return rc;
    } else {
        rc = OpenKernelDevice(device_num);
        if (rc != 0) return rc;
        void* bank = nullptr;
        if (MapMemory(device_num, &bank, BankOf(module_num)) != 0) {
            CloseKernelDevice(device_num);
            return ekernelcantmap;
        }
        id = b2drmReadWordFromDpr(reinterpret_cast<DWORD_PTR>(bank) + DISCR_REG_OFFSET(hmd_id),
                                  "temp_vhl_discr_reg->hmd_id", -1);
        // The word has to be read before this, while the bank is still mapped through the open
        // device.
        CloseKernelDevice(device_num);
    }
    // Compares the whole word, so a value with further bits set beside the 8 does not count.
    if (id == kHmdIdFlag) *pHmdFlag = 1;

    *pDiscrModType = VHLTARN_MODTYPE_DIO | (*pHmdFlag ? kDiscrTypeHmdBit : 0) |
                     (*p32bitAccessFlag ? kDiscrType32BitBit : 0);
    *pDiscrModType += static_cast<unsigned>(boardType) * 65536u;
    return 0;
}

}  // extern "C"
