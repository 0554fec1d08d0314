// Carrier error texts. Codes this table does not know are handed on to the
// remote-access table by the copying function. Built with
// VHL_TARN_ERRORS_OLD it is the older state the carrier extension module and
// dscpair carry, which words one text differently.
#include "tarn_errors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Pairs one error code with its fixed wording. The entries sit in a constant table that FindText
// searches, and both public functions start from that search: Print_Error_Tarn hands back the
// stored pointer itself, while Get_Error_String_Tarn copies the characters into the caller's
// buffer.
struct ErrorText {
    // Compared for equality only, so entries may stand in any order and the codes may have gaps.
    int code;
    // Handed out exactly as written, trailing newline included where there is one, so code that
    // prints it should not count on a line end either way.
    const char* text;
};

// Some texts name facilities of the other platform; the codes are shared with it.
constexpr ErrorText kErrorTexts[] = {
    {eopenkernel,
     "Error opening kernel device [eopenkernel]\n"
     "  Linux:   run 'lspci | grep -i Vornhal' to list detected Vornhal boards;\n"
     "           the device number equals the DIP switch setting on the card.\n"
     "  Windows: check VhlConfig settings.\n"},
    {ekernelcantmap, "Error mapping memory [ekernelcantmap]\n"},
    {ereleventhandle, "Error releasing the event handle [ereleventhandle]\n"},
    {egetintcount, "Error getting interrupt count [egetintcount]\n"},
    {egetchintcount, "Error getting channel interrupt count [egetchintcount]\n"},
    {egetintchannels, "Error getting interrupt channels [egetintchannels]\n"},
    {ewriteiobyte, "Error writing I/O memory [ewriteiobyte]\n"},
    {ereadiobyte, "Error reading I/O memory [ereadiobyte]\n"},
    {egeteventhand1, "Error getting event handle (in first stage) [egeteventhand1]\n"},
    {egeteventhand2, "Error getting event handle (in second stage) [egeteventhand2]\n"},
    {eopenscmant, "Error opening Service Control Manager (in startkerneldriver) [eopenscmant]\n"},
    {eopenservicet, "Error opening Service Control Manager (in stopkerneldriver) [eopenservicet]\n"},
    {estartservice, "Error starting kernel service (in startkerneldriver) [estartservice]\n"},
    {eopenscmanp, "Error opening Service Control Manager (in stopkerneldriver) [eopenscmanp]\n"},
    {eopenservicep, "Error opening kernel service (in stopkerneldriver) [eopenservicep]\n"},
    {econtrolservice, "Error in control service (in stopkerneldriver) [econtrolservice]\n"},
    {eunmapmem, "Error unmapping memory [eunmapmem]\n"},
    {egetirq, "Error getting IRQ number [egetirq]\n"},
#if VHL_TARN_ERRORS_OLD
    // Wording of the older state.
    {eallocresources, "Error allocating resources; see readme.pdf for details [eallocresources]\n"},
#else
    {eallocresources,
     "Error allocating resources; see readme.pdf for details on resource allocation problems  [eallocresources]\n"},
#endif
    {egetramsize, "Error getting RAM size [egetramsize]\n"},
    {ekernelwriteattrib, "Error writing attribute memory [ekernelwriteattrib]\n"},
    {ekernelreadattrib, "Error reading attribute memory [ekernelreadattrib]\n"},
    {ekernelgatehouse, "Error opening kernel device; check VhlConfig set up [ekernelgatehouse]\n"},
    {ekernelOscheck, "Error determining operating system [ekernelOscheck]\n"},
    {ekernelgatehouseload, "Error loading gatehouse.dll [ekernelgatehouseload]\n"},
    {ekerneliswin2000compatible, "Error determining Windows 2000 compatibility [ekerneliswin2000compatible]\n"},
    {ekernelbankramsize, "Error determining memory size [ekernelbankramsize]\n"},
    {ekernelgetcardtype, "Error getting card type [ekernelgetcardtype]\n"},
    {emodnum, "Invalid module number specified [emodnum]\n"},
    {regnotset, "Module not configured; reboot after VhlConfig is run and board is in slot [regnotset]\n"},
    {ekernelbankphysaddr, "Error getting physical memory address [ekernelbankphysaddr]\n"},
    {ekernelclosedevice, "Error closing kernel device [ekernelclosedevice]\n"},
    {ekerneldevicenotopen, "Error returned by kernel: device not open [ekerneldevicenotopen]\n"},
    {ekernelinitmodule, "Error initializing kernel [ekernelinitmodule]\n"},
    {ekernelbadparam, "Error returned by kernel: bad input parameter [ekernelbadparam]\n"},
    {ekernelbadpointer, "Error returned by kernel: invalid pointer to output buffer [ekernelbadpointer]\n"},
    {ekerneltimeout, "Timeout expired before interrupt occurred [ekerneltimeout]\n"},
    {ekernelnotwin2000, "Error returned by kernel: OS is not Windows 2000 compatible [ekernelnotwin2000]\n"},
    {erequestnotification, "Error requesting interrupt notification [erequestnotification]\n"},
    {ekernelnotTarncard,
     "Error returned by kernel: designated board is not VHL-Tarn Series board [ekernelnotTarncard]\n"},
    {enotimersirig, "Timers and IrigB are not supported on this version of VHL-Tarn board [enotimersirig]\n"},
    {eviclosedev, "Error in ViClose device [eviclosedev]\n"},
    {evicloserm, "Error in ViClose DefaultRM [evicloserm]\n"},
    {eopendefaultrm, "Error in viOpenDefaultRM [eopendefaultrm]\n"},
    {eviopen, "Error in viOpen [eviopen]\n"},
    {evimapaddress, "Error in viMapAddress [evimapaddress]\n"},
    {evicommand, "Error in VISA command [evicommand]\n"},
    {einstallhandler, "Error in VISA install int handler [einstallhandler]\n"},
    {eenableevent, "Error in VISA enable event [eenableevent]\n"},
    {euninstallhandler, "Error VISA uninstall int handler [euninstallhandler]\n"},
    {eclocksource, "Invalid clock source specified [eclocksource]\n"},
    {edevnum, "Illegal device number (must be 0-255) [edevnum]\n"},
    {einstr, "Bad ViSession value (instr) [einstr]\n"},
    {eparmglobalreset,
     "Illegal parameter used for globalreset_flag in the StartTimer_Tarn function [eparmglobalreset]\n"},
    {etimernotrunning, "Timer not running when function was called; did nothing [etimernotrunning]\n"},
    {etimerrunning, "Timer already running; did nothing [etimerrunning]\n"},
    {eparmreload, "Illegal parameter used for reload_flag in StartTimer_Tarn [eparmreload]\n"},
    {eparminterrupt, "Illegal parameter used for interrupt_flag in StartTimer_Tarn [eparminterrupt]\n"},
    {ebaddevhandle, "Invalid handle specified; use value returned by Init_Timers_Tarn [ebaddevhandle]\n"},
    {edevtoomany, "Init_Timers_Tarn called for too many boards [edevtoomany]\n"},
    {einvalidOS, "Invalid operating system [einvalidOS]\n"},
    {einvalttagsource, "Invalid time tag source specified [einvalttagsource]\n"},
    {enotforvhlpak, "VhlPAK does not support this function [enotforvhlpak]\n"},
    {enotforrimo, "Rimo devices do not support this function or option [enotforrimo]\n"},
    // These seven end without a newline.
    {eunsupportedfeature, "The subject board does not support the requested feature [eunsupportedfeature]"},
    {eiriggeneratorrunning,
     "Attempted operation cannot be performed while the IRIG Generator is running [eiriggeneratorrunning]"},
    {enotremotedevice, "The specified device is NOT a remote (Rimo-family) device [enotremotedevice]"},
    {enotgorldevice, "The specified device is NOT a GORL (QJ-BrisGORL-II) device [enotgorldevice]"},
    {enotnetdevice, "The specified device is NOT a NET-Connected device [enotnetdevice]"},
    {enotusbdevice, "The specified device is NOT a USB-Connected device [enotusbdevice]"},
    {ereadrimodevice, "Error reading from the Rimo device [ereadrimodevice]"},
    {efunctnotforallrimodevnums,
     "This function does not support Rimo devices above device number 15 [efunctnotforallrimodevnums]\n"},
    {eNoZeroBit, "Error reading Irig B007 middle bit, not set to zero [eNoZeroBit]\n"},
    {eunrecognizedboard, "Error: Unrecognized carrier board [eunrecognizedboard]\n"},
};

// Serves as both the size of the local buffer and the length told to the remote-access function,
// so the two cannot drift apart. It also caps a remote text however large the caller's errlen is;
// carrier texts do not pass through that buffer and are limited by errlen alone.
constexpr int kFallbackTableLength = 255;

// One buffer for the whole process, written only when Print_Error_Tarn meets an unknown code. The
// longest message takes 14 characters of wording, 11 for -2147483648, a newline and the
// terminator, 27 bytes in all, so 50 is enough; lengthening the wording means checking this sum
// again.
char errStr[50];

// Gives a pointer to a string literal, which stays valid for the life of the program and must not
// be freed, or nullptr for an unknown code. It writes no shared state, and each caller picks its
// own fallback for nullptr.
const char* FindText(int code) {
    // Linear search from the top: if a code were entered twice, the earlier entry would win and
    // the later one would never be seen.
    const auto found = std::find_if(std::begin(kErrorTexts), std::end(kErrorTexts),
                                    [code](const ErrorText& entry) { return entry.code == code; });
    return found != std::end(kErrorTexts) ? found->text : nullptr;
}

}  // namespace

// Does not ask the remote-access table, so a code known only there comes back as "No such error",
// whereas Get_Error_String_Tarn would pass it on. The result for an unknown code points to errStr
// and changes with the next unknown code, so a caller that needs to keep it must copy it first.
extern "C" const char* Print_Error_Tarn(int errorcode) {
    if (const char* text = FindText(errorcode)) return text;
    std::snprintf(errStr, sizeof errStr, "No such error %d\n", errorcode);
    return errStr;
}

// Picks the text from the carrier table or, failing that, the remote-access one, then copies as
// much as fits. errlen is the full size of errstring in bytes, terminator included, and must not
// exceed the real buffer, because all of it gets written.
extern "C" int Get_Error_String_Tarn(int errcode, int errlen, char* errstring) {
    // No room even for the terminator: writing anything would overrun.
    if (errlen < 1) return 0;

    // The carrier table is asked without touching the shared errStr, so that
    // concurrent copies of different codes cannot mix their answers.
    char remoteText[kFallbackTableLength];
    const char* text = FindText(errcode);
    // A carrier entry takes precedence: the remote-access function is called only for codes
    // missing from the table.
    if (text == nullptr) {
        Get_Error_String_RIMO(errcode, kFallbackTableLength, remoteText);
        text = remoteText;
    }

    // The check for errlen below 1 has to come before this: a negative value would turn into a
    // huge size, and zero would make size - 1 wrap around below.
    const std::size_t size = static_cast<std::size_t>(errlen);
    // Supplies the terminator, since the copy below brings none, and clears the rest of the buffer
    // so that no older text remains behind a short message.
    std::memset(errstring, 0, size);
    // Cuts a long text to leave the last byte zero. With errlen 10, the eunmapmem text arrives as
    // the nine characters "Error unm" plus the terminator; with errlen 1, nothing is copied and
    // the result is an empty string.
    std::memcpy(errstring, text, std::min(std::strlen(text), size - 1));
    // The result is 0 on every path, including a shortened text and a buffer without room, so it
    // tells the caller nothing about whether the whole message arrived.
    return 0;
}
