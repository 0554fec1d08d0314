// Shows the received IRIG-B time, then arms the receiver over and over so the
// time tags of all modules are reset when the next IRIG time arrives.
#include "IrigDemo.h"
#include "console_utils.h"

#include <cstdio>

int main() {
    const int handle = OpenIrigDemo("Vornhal IrigB Time Demo\n").handle;
    PrintCheckingForIrigTime();
    SetIrig_Tarn(handle, IRIG_TIME);
    WaitForIrigTime(handle, true);
    PrintReceivedIrigTime(handle);
    Sleep(4000);
    std::puts("Part II: Reset timetags on all modules when Irig Time comes in.");
    std::puts("First look at the running timetag in Regview, on any or all modules on the Tarn card.");
    std::puts("Then press any key, and make sure timetag/s are reset.");
    WaitForKey();
    while (!g_stop) {
        SetIrig_Tarn(handle, IRIG_TIME_AND_RESET);
        WaitForIrigTime(handle, true);
        PrintReceivedIrigTime(handle);
    }
    ReleaseAndExit(handle);
}
