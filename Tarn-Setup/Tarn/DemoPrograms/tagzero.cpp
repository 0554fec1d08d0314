// Resets the time tags of all modules of a carrier board, on a key press.
#include "DemoInput.h"
#include "IrigDemo.h"
#include "vhltarn.h"

#include <cstdio>

int main() {
    std::printf("Enter the device number of the Vornhal board (default 25): ");
    int device = 25;
    if (!ReadAnswer("%d", &device)) device = 25;
    std::puts("\nPress any key to reset timetags on all modules");
    WaitForKey();
    const int rc = Reset_Timetags_On_All_Modules_Tarn(static_cast<WORD>(device));
    if (rc < 0)
        std::printf("Reset_Timetags_On_All_Modules returned: %s\n", ErrorText(rc));
    else
        std::puts("Done");
    std::puts(" Press any key to exit");
    WaitForKey();
    return 0;
}
