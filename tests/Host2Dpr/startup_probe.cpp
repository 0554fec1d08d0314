// Shows from inside main what the start-up object of the remote-access library
// did before it, and makes one logged access.
#include <cstdio>

#include "Bridge2DeviceRawMemory.h"
#include "IniOptions.h"

int main() {
    bool allFree = true;
    for (int slot = 0; slot < NUM_REMOTE_DEVICES; ++slot)
        allFree = allFree && remoteDevices[slot].allocated == 0 &&
                  remoteDevices[slot].currentDeviceNum == REMOTE_FREE_NUM;
    WORD word = 0;
    b2drmWriteWordToDpr(reinterpret_cast<DWORD_PTR>(&word), 7, "probe", -1);
    std::printf("option_DWordAs2Words=%d saveIniFile=%d free=%d\n", iniOptions.option_DWordAs2Words,
                iniOptions.saveIniFile, allFree && word == 7 ? 1 : 0);
    return 0;
}
