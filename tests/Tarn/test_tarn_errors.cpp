// Carrier error texts: every text byte-exact with its newline, the fallback
// to the remote-access table, and the copy into the caller's buffer.
#include "tarn_errors.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds the expected number twice, as the library's constant and as a literal, so that renumbering
// a constant in the header shows up as a mismatch instead of changing both sides of the
// comparison.
struct Entry {
    int constant;
    const char* name;
    int code;
    const char* text;  // without its newline
    // False for -1090 to -1096, whose texts end without a newline. Keeping it apart from the text
    // makes the difference visible in the table.
    bool newline;
};

// #name turns the identifier into a string before any expansion, so the name column always matches
// the constant used in the first column. The macro is undefined after the table to keep so short a
// name from reaching the tests.
#define E(name, code, text, newline) {name, #name, code, text, newline}

// Written out from the documented table, not taken from the library.
const Entry kTable[] = {
    E(eopenkernel, -1001,
      "Error opening kernel device [eopenkernel]\n"
      "  Linux:   run 'lspci | grep -i Vornhal' to list detected Vornhal boards;\n"
      "           the device number equals the DIP switch setting on the card.\n"
      "  Windows: check VhlConfig settings.",
      true),
    E(ekernelcantmap, -1002, "Error mapping memory [ekernelcantmap]", true),
    E(ereleventhandle, -1003, "Error releasing the event handle [ereleventhandle]", true),
    E(egetintcount, -1004, "Error getting interrupt count [egetintcount]", true),
    E(egetchintcount, -1005, "Error getting channel interrupt count [egetchintcount]", true),
    E(egetintchannels, -1006, "Error getting interrupt channels [egetintchannels]", true),
    E(ewriteiobyte, -1007, "Error writing I/O memory [ewriteiobyte]", true),
    E(ereadiobyte, -1008, "Error reading I/O memory [ereadiobyte]", true),
    E(egeteventhand1, -1009, "Error getting event handle (in first stage) [egeteventhand1]", true),
    E(egeteventhand2, -1010, "Error getting event handle (in second stage) [egeteventhand2]", true),
    E(eopenscmant, -1011, "Error opening Service Control Manager (in startkerneldriver) [eopenscmant]", true),
    E(eopenservicet, -1012, "Error opening Service Control Manager (in stopkerneldriver) [eopenservicet]", true),
    E(estartservice, -1013, "Error starting kernel service (in startkerneldriver) [estartservice]", true),
    E(eopenscmanp, -1014, "Error opening Service Control Manager (in stopkerneldriver) [eopenscmanp]", true),
    E(eopenservicep, -1015, "Error opening kernel service (in stopkerneldriver) [eopenservicep]", true),
    E(econtrolservice, -1016, "Error in control service (in stopkerneldriver) [econtrolservice]", true),
    E(eunmapmem, -1017, "Error unmapping memory [eunmapmem]", true),
    E(egetirq, -1018, "Error getting IRQ number [egetirq]", true),
    E(eallocresources, -1019, "Error allocating resources; see readme.pdf for details on resource allocation problems  [eallocresources]", true),
    E(egetramsize, -1020, "Error getting RAM size [egetramsize]", true),
    E(ekernelwriteattrib, -1021, "Error writing attribute memory [ekernelwriteattrib]", true),
    E(ekernelreadattrib, -1022, "Error reading attribute memory [ekernelreadattrib]", true),
    E(ekernelgatehouse, -1023, "Error opening kernel device; check VhlConfig set up [ekernelgatehouse]", true),
    E(ekernelOscheck, -1024, "Error determining operating system [ekernelOscheck]", true),
    E(ekernelgatehouseload, -1025, "Error loading gatehouse.dll [ekernelgatehouseload]", true),
    E(ekerneliswin2000compatible, -1026, "Error determining Windows 2000 compatibility [ekerneliswin2000compatible]", true),
    E(ekernelbankramsize, -1027, "Error determining memory size [ekernelbankramsize]", true),
    E(ekernelgetcardtype, -1028, "Error getting card type [ekernelgetcardtype]", true),
    E(emodnum, -1029, "Invalid module number specified [emodnum]", true),
    E(regnotset, -1030, "Module not configured; reboot after VhlConfig is run and board is in slot [regnotset]", true),
    E(ekernelbankphysaddr, -1031, "Error getting physical memory address [ekernelbankphysaddr]", true),
    E(ekernelclosedevice, -1032, "Error closing kernel device [ekernelclosedevice]", true),
    E(ekerneldevicenotopen, -1034, "Error returned by kernel: device not open [ekerneldevicenotopen]", true),
    E(ekernelinitmodule, -1035, "Error initializing kernel [ekernelinitmodule]", true),
    E(ekernelbadparam, -1036, "Error returned by kernel: bad input parameter [ekernelbadparam]", true),
    E(ekernelbadpointer, -1037, "Error returned by kernel: invalid pointer to output buffer [ekernelbadpointer]", true),
    E(ekerneltimeout, -1038, "Timeout expired before interrupt occurred [ekerneltimeout]", true),
    E(ekernelnotwin2000, -1039, "Error returned by kernel: OS is not Windows 2000 compatible [ekernelnotwin2000]", true),
    E(erequestnotification, -1040, "Error requesting interrupt notification [erequestnotification]", true),
    E(ekernelnotTarncard, -1041, "Error returned by kernel: designated board is not VHL-Tarn Series board [ekernelnotTarncard]", true),
    E(enotimersirig, -1042, "Timers and IrigB are not supported on this version of VHL-Tarn board [enotimersirig]", true),
    E(eviclosedev, -1050, "Error in ViClose device [eviclosedev]", true),
    E(evicloserm, -1051, "Error in ViClose DefaultRM [evicloserm]", true),
    E(eopendefaultrm, -1052, "Error in viOpenDefaultRM [eopendefaultrm]", true),
    E(eviopen, -1053, "Error in viOpen [eviopen]", true),
    E(evimapaddress, -1054, "Error in viMapAddress [evimapaddress]", true),
    E(evicommand, -1055, "Error in VISA command [evicommand]", true),
    E(einstallhandler, -1056, "Error in VISA install int handler [einstallhandler]", true),
    E(eenableevent, -1057, "Error in VISA enable event [eenableevent]", true),
    E(euninstallhandler, -1058, "Error VISA uninstall int handler [euninstallhandler]", true),
    E(eclocksource, -1059, "Invalid clock source specified [eclocksource]", true),
    E(edevnum, -1060, "Illegal device number (must be 0-255) [edevnum]", true),
    E(einstr, -1061, "Bad ViSession value (instr) [einstr]", true),
    E(eparmglobalreset, -1062, "Illegal parameter used for globalreset_flag in the StartTimer_Tarn function [eparmglobalreset]", true),
    E(etimernotrunning, -1063, "Timer not running when function was called; did nothing [etimernotrunning]", true),
    E(etimerrunning, -1064, "Timer already running; did nothing [etimerrunning]", true),
    E(eparmreload, -1065, "Illegal parameter used for reload_flag in StartTimer_Tarn [eparmreload]", true),
    E(eparminterrupt, -1066, "Illegal parameter used for interrupt_flag in StartTimer_Tarn [eparminterrupt]", true),
    E(ebaddevhandle, -1067, "Invalid handle specified; use value returned by Init_Timers_Tarn [ebaddevhandle]", true),
    E(edevtoomany, -1068, "Init_Timers_Tarn called for too many boards [edevtoomany]", true),
    E(einvalidOS, -1069, "Invalid operating system [einvalidOS]", true),
    E(einvalttagsource, -1087, "Invalid time tag source specified [einvalttagsource]", true),
    E(enotforvhlpak, -1088, "VhlPAK does not support this function [enotforvhlpak]", true),
    E(enotforrimo, -1089, "Rimo devices do not support this function or option [enotforrimo]", true),
    E(eunsupportedfeature, -1090, "The subject board does not support the requested feature [eunsupportedfeature]", false),
    E(eiriggeneratorrunning, -1091, "Attempted operation cannot be performed while the IRIG Generator is running [eiriggeneratorrunning]", false),
    E(enotremotedevice, -1092, "The specified device is NOT a remote (Rimo-family) device [enotremotedevice]", false),
    E(enotgorldevice, -1093, "The specified device is NOT a GORL (QJ-BrisGORL-II) device [enotgorldevice]", false),
    E(enotnetdevice, -1094, "The specified device is NOT a NET-Connected device [enotnetdevice]", false),
    E(enotusbdevice, -1095, "The specified device is NOT a USB-Connected device [enotusbdevice]", false),
    E(ereadrimodevice, -1096, "Error reading from the Rimo device [ereadrimodevice]", false),
    E(efunctnotforallrimodevnums, -1097, "This function does not support Rimo devices above device number 15 [efunctnotforallrimodevnums]", true),
    E(eNoZeroBit, -1098, "Error reading Irig B007 middle bit, not set to zero [eNoZeroBit]", true),
    E(eunrecognizedboard, -1099, "Error: Unrecognized carrier board [eunrecognizedboard]", true),
};

#undef E

// Rebuilds the exact bytes expected from both Print_Error_Tarn and Get_Error_String_Tarn. For
// carrier codes the two must agree, newline or none.
std::string Full(const Entry& e) { return std::string(e.text) + (e.newline ? "\n" : ""); }

// A copy into a buffer of `length` bytes with guard bytes around it.
std::string Copy(int code, int length, int* rc = nullptr) {
    // The callee gets the middle `length` bytes, with one 'x' on each side. The length must be at
    // least 1: with 0 the text would start on the rear guard and strlen would find no terminator,
    // which is why the lengths below one are tested with a buffer of their own.
    std::vector<char> buffer(static_cast<size_t>(length) + 2, 'x');
    const int result = Get_Error_String_Tarn(code, length, buffer.data() + 1);
    // Optional, so callers interested only in the text can leave it out.
    if (rc) *rc = result;
    EXPECT_EQ(buffer.front(), 'x');
    // Catches a terminator written at index `length`, one past the end, as would happen if a text
    // were cut to `length` characters instead of `length` - 1.
    EXPECT_EQ(buffer.back(), 'x') << "wrote past the given length";
    // The whole buffer is cleared, not only the terminator.
    const size_t used = std::strlen(buffer.data() + 1);
    // Everything started as 'x', so each zero found here was written by the call. With length 10
    // and the nine characters of "Error in " only index 9 is left to check; with length 255 it is
    // the whole rest behind the text.
    for (size_t i = used; i < static_cast<size_t>(length); ++i) EXPECT_EQ(buffer[i + 1], '\0') << i;
    return std::string(buffer.data() + 1, used);
}

// Runs each entry through both functions and compares the constant with the literal code.
// SCOPED_TRACE adds the entry's name to failures, including those raised inside Copy.
TEST(CarrierErrorTable, EveryCodeHasItsTextNewlineAndNamedConstant) {
    for (const Entry& e : kTable) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.constant, e.code);
        EXPECT_EQ(std::string(Print_Error_Tarn(e.code)), Full(e));
        // Starts at a value other than success, so the 0 checked below must come from the call.
        int rc = -1;
        // 255 bytes hold every text of the table with its terminator, even the four-line one of
        // eopenkernel, so nothing is cut here.
        EXPECT_EQ(Copy(e.code, 255, &rc), Full(e));
        EXPECT_EQ(rc, 0);
        // The name closes the first line.
        const std::string firstLine = std::string(e.text).substr(0, std::string(e.text).find('\n'));
        // The text before the name may vary, but the first line has to end in a space and the
        // bracketed constant. For most entries the first line is the whole text; for eopenkernel
        // it stops before the Linux hint.
        const std::string name = std::string(" [") + e.name + "]";
        // Compares only the tail of the line, as long as the bracketed name.
        EXPECT_EQ(firstLine.substr(firstLine.size() - name.size()), name);
    }
}

TEST(CarrierErrorTable, CodesWithoutTextFallBackToTheRemoteTable) {
    // -1000 and -1100 lie just outside the two ends of the table and -1033 is a single gap within
    // it. INT_MIN checks that even the lowest int is printed in full as a number.
    std::vector<int> codes = {-1000, -1033, -1100, -1107, -1, 5, INT_MIN};
    // This loop and the next cover the two wide gaps of kTable, between einvalidOS (-1069) and
    // einvalttagsource (-1087) and between enotimersirig (-1042) and eviclosedev (-1050). A code
    // that gains a text has to leave these lists and enter kTable.
    for (int code = -1086; code <= -1070; ++code) codes.push_back(code);
    for (int code = -1049; code <= -1043; ++code) codes.push_back(code);
    for (int code : codes) {
        SCOPED_TRACE(code);
        const std::string fallback = "No such error " + std::to_string(code);
        // The two functions differ for these codes: the printed form ends in a newline, the copied
        // one does not. Carrier texts come out the same from both, so a newline added to every
        // printed text would break -1090 to -1096.
        EXPECT_EQ(std::string(Print_Error_Tarn(code)), fallback + "\n");
        EXPECT_EQ(Copy(code, 255), fallback) << "the remote table's answer has no newline";
    }
}

TEST(CarrierErrorTable, RemoteCodesGetRemoteTextsAndSharedCodesTheCarrierOne) {
    // The leading space belongs to the expected text; the copy must not trim it.
    EXPECT_EQ(Copy(-3101, 100), " [FT_INVALID_HANDLE]");
    EXPECT_EQ(Copy(-3231, 100),
              "Device not ready error (either was not opened or is not connected) [eDevNotReady]");
    // 0 has no entry in kTable, yet it yields the success text and not "No such error 0", because
    // the remote table knows it.
    EXPECT_EQ(Copy(0, 100), "Successful Completion [eSuccessfulCompletion]");
    // The closing newline tells which table answered: the carrier text has one, while the remote
    // texts above end without it.
    EXPECT_EQ(Copy(ekerneltimeout, 100), "Timeout expired before interrupt occurred [ekerneltimeout]\n");
}

TEST(CarrierErrorString, CutsToLengthMinusOne) {
    // Ten bytes hold nine characters and the terminator, so the text ends after the space that
    // follows "in".
    EXPECT_EQ(Copy(-1050, 10), "Error in ");
    // One byte has room for the terminator alone, which gives an empty string and not an untouched
    // buffer.
    EXPECT_EQ(Copy(-1050, 1), "");
    // The first line has 41 characters and its newline makes 42, so 43 bytes end exactly behind
    // that newline and drop the hints for Linux and Windows.
    EXPECT_EQ(Copy(-1001, 43), "Error opening kernel device [eopenkernel]\n");
    // Texts of the remote table are cut by the same rule, nine characters for ten bytes. The next
    // line does so with the "No such error" answer, eight characters for nine bytes.
    EXPECT_EQ(Copy(-3100, 10), "Something");
    EXPECT_EQ(Copy(-1080, 9), "No such ");
}

TEST(CarrierErrorString, LengthBelowOneWritesNothing) {
    // INT_MIN is the hard case: subtracting one from it overflows, and turned into an unsigned
    // size it would be huge. The length therefore has to be tested before any arithmetic or
    // clearing is done with it.
    for (int length : {0, -1, INT_MIN}) {
        char buffer[4] = {'x', 'x', 'x', 'x'};
        // The result is still 0, so a caller cannot tell from it that nothing was written.
        EXPECT_EQ(Get_Error_String_Tarn(-1050, length, buffer), 0);
        // The buffer has no terminator, so the string is built with an explicit size; all four
        // bytes must be as they were, without even an empty string put in.
        EXPECT_EQ(std::string(buffer, sizeof buffer), "xxxx") << length;
    }
}

}  // namespace
