// Error texts of the discrete library, byte for byte, and the fallback to
// the remote-access and carrier tables.
#include "vhldiscr.h"

#include "Host2Dpr_Error.h"
#include "tarn_errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Pairs a return code with the exact string the library must give for it. Spelling, spacing and
// any final newline are part of the expectation.
struct Text {
    int code;
    const char* text;
};

// The rows for -507 to -510 end without a newline while the others have one, and because the
// comparison is exact, adding one here breaks the test. Rows -1001 and -1023 share their sentence
// and differ only in the bracketed tag. There is no -1033 row, and that gap is checked as an
// unknown code further down.
const Text kTexts[] = {
    {-2, "Illegal value used as input [einval]\n"},
    {-5, "Not enough memory for Simulation [sim_no_mem]\n"},
    {-25, "Initialization could not identify module specified [enoid]\n"},
    {-26, "Timed out waiting for reset [etimeoutreset]\n"},
    {-27, "Module specified on VHL-Tarn board is not Discrete module [ewrngmodule]\n"},
    {-28, "No VHL-Tarn module present at specified location [enomodule]\n"},
    {-33, "Invalid handle specified; should be value returned by Initialization function [ebadhandle]\n"},
    {-36, "Attempt to initialize too many modules [eboardtoomany]\n"},
    {-37, "This feature is not supported in this HW Rev [efeature_not_supported_DISCR]\n"},
    {-500, "Invalid discrete number specified [ebaddisnum]\n"},
    {-501, "This function cannot be carried out when module is started [estarted]\n"},
    {-502, "No complete discrete data in FIFO [edisFIFOempty]\n"},
    {-503, "Function not applicable to this discrete designation [edesig]\n"},
    {-504, "This function cannot be carried out when module is stopped [estopped]\n"},
    {-505, "Did not call function Configure_IRIG_DISCR [eNoIrigModeSet_DISCR]\n"},
    {-506, "Called function Configure_IRIG_DISCR; use Read_FIFO_Discretes_IRIG_DISCR [eIrigTimetagSet_DISCR]\n"},
    {-507, "This Discrete module does not support disabling channels [eDisableChannelNotSupported]"},
    {-508, "Discrete channel cannot be changed while it's disabled [eChannelDisabled]"},
    {-509, "Fixed In/Out Channel cannot be designated in opposite direction [eFixedModeDiscrDirection]"},
    {-510, "This Discrete module does not support (generate) an external trigger [eExternalTrigNotSupported]"},
    {-1001, "Cannot open kernel device; check VhlConfig settings [eopenkernel]\n"},
    {-1002, "Kernel driver cannot map memory [ekernelcantmap]\n"},
    {-1003, "Error in kernel Release_Event_Handle [ereleventhandle]\n"},
    {-1004, "Error in kernel Get_Interrupt_Count [egetintcount]\n"},
    {-1005, "Error in kernel Get_Channel_Interrupt_Count [egetchintcount]\n"},
    {-1006, "Error in kernel Get_Interrupt_Channels [egetintchannels]\n"},
    {-1007, "Error in kernel writeIOByte [ewriteiobyte]\n"},
    {-1008, "Error in kernel ReadIoByte [ereadiobyte]\n"},
    {-1009, "Error in kernel Get_Event_Handle, first part [egeteventhand1]\n"},
    {-1010, "Error in kernel Get_Event_Handle, second part [egeteventhand2]\n"},
    {-1011, "Error in OpenSCManager in StartKernelDriver [eopenscmant]\n"},
    {-1012, "Error in OpenService in StartKernelDriver [eopenservicet]\n"},
    {-1013, "Error in StartService in StartKernelDriver [estartservice]\n"},
    {-1014, "Error in OpenSCManager in StopKernelDriver [eopenscmanp]\n"},
    {-1015, "Error in OpenService in StopKernelDriver [eopenservicep]\n"},
    {-1016, "Error in ControlService in StopKernelDriver [econtrolservice]\n"},
    {-1017, "Error in kernel UnMapMemory [eunmapmem]\n"},
    {-1018, "Error in Get_IRQ_Number [egetirq]\n"},
    {-1019, "Error allocating resources. see readme for details on resource allocation problems[eallocresources]\n"},
    {-1020, "Error in kernel GetRamSize [egetramsize]\n"},
    {-1021, "Error in kernel write attrib [ekernelwriteattrib]\n"},
    {-1022, "Kernel readattrib error [ekernelreadattrib]\n"},
    {-1023, "Cannot open kernel device; check VhlConfig settings [ekernelgatehouse]\n"},
    {-1024, "Kernel Oscheck error [ekernelOscheck]\n"},
    {-1025, "Kernel gatehouseload error [ekernelgatehouseload]\n"},
    {-1026, "Kernel iswin2000compatible error [ekerneliswin2000compatible]\n"},
    {-1027, "Kernel bankramsize error [ekernelbankramsize]\n"},
    {-1028, "Kernel getcardtype error [ekernelgetcardtype]\n"},
    {-1029, "Invalid module number specified [emodnum]\n"},
    {-1030, "Card not configured. Reboot after VhlConfig is run and card is in slot [regnotset]\n"},
    {-1031, "Kernel GetBankPhysAddr error [ekernelbankphysaddr]\n"},
    {-1032, "Kernel CloseKernelDevice error [ekernelclosedevice]\n"},
    {-1034, "Kernel error: device not open [ekerneldevicenotopen]\n"},
    {-1035, "Kernel intialization error [ekernelinitmodule]\n"},
    {-1036, "Kernel error: bad input parameter [ekernelbadparam]\n"},
    {-1037, "Kernel error: invalid pointer to output buffer [ekernelbadpointer]\n"},
    {-1038, "Wait for Interrupt function returned with timeout [ekerneltimeout]\n"},
    {-1039, "Operating System is not Windows 2000 [ekernelnotwin2000]\n"},
    {-1040, "Request_Interrupt_Notification error [erequestnotification]\n"},
    {-1041, "Designated card is not a PCITarn card [ekernelnotTarncard]\n"},
};

// Runs the copying call on a buffer filled with '#', so a byte the library did not write shows up.
// The length must lie between 1 and 300: zero would index before the buffer and a larger value
// would run past it.
std::string Copy(int code, int length) {
    char buf[300];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(Get_Error_String_DISCR(code, length, buf), 0);
    // With length 256 and a short text this looks far behind the text, so a terminator placed only
    // after the last character would not satisfy it.
    EXPECT_EQ(buf[length - 1], '\0') << code;
    // The conversion to std::string stops at the first NUL, so the padding behind the text is not
    // part of the result.
    return buf;
}

}  // namespace

TEST(DiscreteErrors, EveryTextOfTheTableByteForByte) {
    // Guards against rows getting lost by accident. Adding or removing a row means changing this
    // number too.
    ASSERT_EQ(std::size(kTexts), 60u);
    for (const Text& t : kTexts) {
        EXPECT_STREQ(Print_Error_DISCR(t.code), t.text) << t.code;
        // 256 bytes hold the longest row with its terminator, so nothing is cut here; truncation
        // has its own test.
        EXPECT_EQ(Copy(t.code, 256), t.text) << t.code;
    }
}

TEST(DiscreteErrors, UnknownCodesAndTheFallbackTables) {
    // Mostly the codes just outside the table's ranges: -1 and -3 around -2, -499 and -511 around
    // the -500 group, -1000 and -1042 around the -1001 group, plus the gap at -1033. Zero and 5
    // cover codes that are not negative.
    for (int code : {-1, -3, -38, -499, -511, -1000, -1033, -1042, 0, 5}) {
        const std::string expected = "No such error " + std::to_string(code) + "\n";
        EXPECT_EQ(Print_Error_DISCR(code), expected);
    }
    // The unknown-code text stays valid after the call.
    const char* text = Print_Error_DISCR(-1033);
    EXPECT_STREQ(text, "No such error -1033\n");

    char remote[256], carrier[256];
    Get_Error_String_RIMO(-3101, sizeof remote, remote);
    // Without this check, a code unknown to the remote-access table would let the comparisons
    // below pass on two equal "No such error" texts.
    ASSERT_NE(std::strncmp(remote, "No such error", 13), 0) << remote;
    // Length 10 leaves room for nine characters and the terminator.
    EXPECT_EQ(Copy(-3101, 10), std::string(remote, 9));
    EXPECT_EQ(Copy(-3101, 256), remote);
    Get_Error_String_Tarn(-1099, sizeof carrier, carrier);
    // The code -1099 has no row in kTexts, so the tag shows that the text comes from the carrier
    // table.
    EXPECT_NE(std::string(carrier).find("[eunrecognizedboard]"), std::string::npos);
    EXPECT_EQ(Copy(-1099, 256), carrier);
    // Known nowhere: the last table's answer.
    Get_Error_String_Tarn(-7777, sizeof carrier, carrier);
    EXPECT_EQ(Copy(-7777, 256), carrier);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. What follows the number is left open.
    EXPECT_EQ(Copy(-7777, 256).rfind("No such error -7777", 0), 0u);
}

TEST(DiscreteErrors, CopyLengths) {
    // One byte has room for the terminator only, hence the empty string.
    EXPECT_EQ(Copy(-33, 1), "");
    EXPECT_EQ(Copy(-33, 8), "Invalid");
    EXPECT_EQ(Copy(-33, 300), Print_Error_DISCR(-33));
    // Copy cannot be used for these lengths because it inspects buf[length - 1]. The call still
    // returns 0 but must not touch the buffer.
    for (int length : {0, -1}) {
        char buf[4] = {'a', 'b', 'c', 'd'};
        EXPECT_EQ(Get_Error_String_DISCR(-33, length, buf), 0);
        // The buffer has no terminator, so its length is passed explicitly.
        EXPECT_EQ(std::string(buf, 4), "abcd") << length;
    }
}
