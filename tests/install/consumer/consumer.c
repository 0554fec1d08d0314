/* A user program built against the installed headers and libraries alone:
 * one call of each library that needs no hardware. */
#include <stdio.h>

#include "Bridge2DeviceRawMemory.h"
#include "Host2Dpr_Error.h"
#include "tarn_errors.h"
#include "vhldiscr.h"
#include "vhlzel.h"

int main(void)
{
    char text[256];
    WORD word = 0;
    int handle;
    int badHandle = -5;
    unsigned long bits = 0;

    b2drmWriteWordToDpr((DWORD_PTR)&word, 0x1234, "word", -1);
    printf("local word 0x%04X\n", b2drmReadWordFromDpr((DWORD_PTR)&word, "word", -1));

    /* The mixed wait links the carrier library's kernel wait, which needs the
     * remote-access library again: the two depend on each other. */
    printf("wait on a bad handle %d\n", b2drmWait_For_Multiple_Interrupts_Qz(1, &badHandle, 0, &bits));

    Get_Error_String_RIMO(-3283, (int)sizeof text, text);
    printf("%s\n", text);
    printf("%s", Print_Error_Tarn(-1001));
    printf("%s", Print_Error_DISCR(-2));

    /* Device 0xFFFF: a simulated 429 module in host memory. */
    handle = Init_Module_Zel(0xFFFF, 0, 0x3, 0x1);
    if (handle < 0) {
        printf("Init_Module_Zel Failure: %d\n", handle);
        return 1;
    }
    printf("429 revision 0x%X\n", (unsigned)Read_Revision_Zel(handle));
    return Release_Module_Zel(handle) < 0 ? 1 : 0;
}
