// Demonstration on a simulated carrier board: opens device 0 through the
// kernel-device layer, maps the bank of module 0, registers it as a local slot
// of the remote-device table and writes and reads the module's memory through
// the b2drm access functions. Run with VHL_SIM_BOARDS naming a board
// description (sim/boards/demo-board.txt).
#include "Bridge2DeviceRawMemory.h"
#include "deviceio.h"
#include "tarn_errors.h"
#include "tarnglobalregs.h"

#include <cstddef>
#include <cstdio>

namespace {

const int kDevice = 0;
const int kModule = 0;
const int kSlot = 0;  // a local module is registered under its own handle

int Fail(const char* call, int code) {
    char text[256];
    Get_Error_String_Tarn(code, sizeof text, text);
    std::printf("%s Failure: %s\n", call, text);
    return 1;
}

}  // namespace

int main() {
    int rc = OpenKernelDevice(kDevice);
    if (rc < 0)
        return Fail("OpenKernelDevice", rc);

    void* globals = nullptr;
    void* bank = nullptr;
    if ((rc = MapMemory(kDevice, &globals, GLOBALREG_BANK)) < 0)
        return Fail("MapMemory", rc);
    if ((rc = MapMemory(kDevice, &bank, kModule)) < 0)
        return Fail("MapMemory", rc);
    if ((rc = b2drmInitNonRemoteAccessToDevice(kDevice, kModule, kSlot)) < 0)
        return Fail("b2drmInitNonRemoteAccessToDevice", rc);
    b2drmSetBaseAddress(reinterpret_cast<DWORD_PTR>(bank), kSlot);

    const DWORD_PTR g = reinterpret_cast<DWORD_PTR>(globals);
    WORD signature = b2drmReadWordFromDpr(g + offsetof(t_globalRegsTarn, boardSigId), "boardSigId", -1);
    WORD boardType = b2drmReadWordFromDpr(g + offsetof(t_globalRegsTarn, boardType), "boardType", -1);
    WORD info0 = b2drmReadWordFromDpr(g + offsetof(t_globalRegsTarn, moduleInfo), "moduleInfo[0]", -1);
    std::printf("device %d: board signature 0x%04X, board type 0x%04X, module 0 information 0x%04X\n",
                kDevice, signature, boardType, info0);

    const DWORD_PTR m = reinterpret_cast<DWORD_PTR>(bank);
    b2drmWriteWordToDpr(m + 0x10, 0xA429, "demo word", kSlot);
    b2drmWriteDWordToDpr(m + 0x20, 0x12345678u, "demo dword", kSlot);
    b2drmWriteByteToDpr(m + 0x30, 0x5A, "demo byte", kSlot);
    WORD block[8];
    for (WORD i = 0; i < 8; ++i)
        block[i] = static_cast<WORD>(0x1000 + i);
    b2drmWriteWordBufferToDpr(m + 0x100, block, 8, "demo block", kSlot);

    std::printf("wrote word 0x%04X at 0x10, read back 0x%04X\n", 0xA429,
                b2drmReadWordFromDpr(m + 0x10, "demo word", kSlot));
    std::printf("wrote double word 0x%08X at 0x20, read back 0x%08X\n", 0x12345678u,
                static_cast<unsigned>(b2drmReadDWordFromDpr(m + 0x20, "demo dword", kSlot)));
    std::printf("wrote byte 0x%02X at 0x30, read back 0x%02X\n", 0x5A,
                b2drmReadByteFromDpr(m + 0x30, "demo byte", kSlot));
    WORD back[8] = {};
    b2drmReadWordBufferFromDpr(m + 0x100, back, 8, "demo block", kSlot);
    std::printf("wrote 8 words at 0x100, read back:");
    for (WORD w : back)
        std::printf(" %04X", w);
    std::printf("\n");

    if ((rc = CloseKernelDevice(kDevice)) < 0)
        return Fail("CloseKernelDevice", rc);
    return 0;
}
