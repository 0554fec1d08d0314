// Demonstration on a simulated carrier board (board description named by
// VHL_SIM_BOARDS, sim/boards/demo-board.txt):
//  1. opens device 0 through the kernel-device layer, maps the global
//     registers and the bank of module 0, registers module 0 as a local slot
//     and writes and reads its memory through the b2drm access functions;
//  2. runs an ARINC 429 loop-back: module 0 transmits a message on channel 4,
//     the simulated wiring carries it to receive channel 0 of module 1, and
//     the words are read back with Read_Next_Data_Zel.
// The simulated driver takes over at start-up from VHL_SIM_BOARDS, and the
// firmware the description names runs beside the program, as the module
// firmware runs beside the host.
#include "Bridge2DeviceRawMemory.h"
#include "deviceio.h"
#include "tarn_errors.h"
#include "tarnglobalregs.h"
#include "vhlzel.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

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

int MemoryAccess() {
    int rc = OpenKernelDevice(kDevice);
    if (rc < 0) return Fail("OpenKernelDevice", rc);
    void* globals = nullptr;
    void* bank = nullptr;
    if ((rc = MapMemory(kDevice, &globals, GLOBALREG_BANK)) < 0) return Fail("MapMemory", rc);
    if ((rc = MapMemory(kDevice, &bank, kModule)) < 0) return Fail("MapMemory", rc);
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
    for (WORD i = 0; i < 8; ++i) block[i] = static_cast<WORD>(0x1000 + i);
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
    for (WORD w : back) std::printf(" %04X", w);
    std::printf("\n");

    if ((rc = CloseKernelDevice(kDevice)) < 0) return Fail("CloseKernelDevice", rc);
    return 0;
}

int LoopBack() {
    const usint txChannel = 4, rxChannel = 0, words = 4, passes = 3;
    const int tx = Init_Module_Zel(kDevice, 0, 1 << txChannel, 1 << txChannel);
    if (tx < 0) return Fail("Init_Module_Zel", tx);
    const int rx = Init_Module_Zel(kDevice, 1, 1 << rxChannel, 0);
    if (rx < 0) return Fail("Init_Module_Zel", rx);
    int rc = Setup_Receive_Channel_Zel(rx, rxChannel, 1, 300);
    if (rc < 0) return Fail("Setup_Receive_Channel_Zel", rc);
    if ((rc = Setup_Transmit_Channel_Zel(tx, txChannel, 1, 3, passes)) < 0)
        return Fail("Setup_Transmit_Channel_Zel", rc);
    if ((rc = Allocate_Message_Zel(tx, txChannel, words)) < 0) return Fail("Allocate_Message_Zel", rc);
    std::vector<usint> message;
    for (usint i = 0; i < words; ++i) {
        message.push_back(0x0429);               // high half of the 429 word
        message.push_back(static_cast<usint>(0xA000 + i));  // low half: label in bits 0-7
    }
    if ((rc = Load_Message_Zel(tx, txChannel, 1, 0, words, 4, 10, message.data())) < 0)
        return Fail("Load_Message_Zel", rc);
    Start_Channel_Zel(rx, rxChannel);
    Start_Channel_Zel(tx, txChannel);
    std::printf("429: module 0 sends %u words %u times on channel %u; module 1 receives on channel %u\n",
                words, passes, txChannel, rxChannel);

    std::vector<SEQ_DATA> got;
    int overwritten = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < size_t{words} * passes && std::chrono::steady_clock::now() < deadline) {
        SEQ_DATA batch[16];
        const int n = Read_Next_Data_Zel(rx, rxChannel, 16, reinterpret_cast<usint*>(batch), &overwritten);
        if (n < 0) return Fail("Read_Next_Data_Zel", n);
        got.insert(got.end(), batch, batch + n);
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (const SEQ_DATA& e : got)
        std::printf("429: received word 0x%04X%04X status 0x%02X time tag %u\n", e.DataHi, e.DataLo,
                    e.Status & 0xFF, static_cast<unsigned>(e.TimeTagHi) << 16 | e.TimeTagLo);
    std::printf("429: %zu of %u words received, %d overwritten\n", got.size(), words * passes, overwritten);
    Stop_Channel_Zel(tx, 10);
    Stop_Channel_Zel(rx, 10);
    Release_Module_Zel(tx);
    Release_Module_Zel(rx);
    return got.size() == size_t{words} * passes ? 0 : 1;
}

}  // namespace

int main() {
    if (std::getenv("VHL_SIM_BOARDS") == nullptr) {
        std::fprintf(stderr, "set VHL_SIM_BOARDS to a board description (sim/boards/demo-board.txt)\n");
        return 2;
    }
    const int rc = MemoryAccess();
    return rc != 0 ? rc : LoopBack();
}
