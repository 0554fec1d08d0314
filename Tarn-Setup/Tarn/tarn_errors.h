// Error codes of the carrier library and the kernel-device layer, and their
// texts. The symbolic name of each code is the bracketed name in its text.
#ifndef VHL_TARN_ERRORS_H
#define VHL_TARN_ERRORS_H

// The remote-access codes, and ekerneltimeout (-1038), which both tables share.
#include "Host2Dpr_Error.h"

enum {
    eopenkernel = -1001,
    ekernelcantmap = -1002,
    ereleventhandle = -1003,
    egetintcount = -1004,
    egetchintcount = -1005,
    egetintchannels = -1006,
    ewriteiobyte = -1007,
    ereadiobyte = -1008,
    egeteventhand1 = -1009,
    egeteventhand2 = -1010,
    eopenscmant = -1011,
    eopenservicet = -1012,
    estartservice = -1013,
    eopenscmanp = -1014,
    eopenservicep = -1015,
    econtrolservice = -1016,
    eunmapmem = -1017,
    egetirq = -1018,
    eallocresources = -1019,
    egetramsize = -1020,
    ekernelwriteattrib = -1021,
    ekernelreadattrib = -1022,
    ekernelgatehouse = -1023,
    ekernelOscheck = -1024,
    ekernelgatehouseload = -1025,
    ekerneliswin2000compatible = -1026,
    ekernelbankramsize = -1027,
    ekernelgetcardtype = -1028,
    emodnum = -1029,
    regnotset = -1030,
    ekernelbankphysaddr = -1031,
    ekernelclosedevice = -1032,
    ekerneldevicenotopen = -1034,
    ekernelinitmodule = -1035,
    ekernelbadparam = -1036,
    ekernelbadpointer = -1037,
    ekernelnotwin2000 = -1039,
    erequestnotification = -1040,
    ekernelnotTarncard = -1041,
    enotimersirig = -1042,
    evmic_vmeInit = -1043,
    evmic_lock16window = -1044,
    evmic_get16windowadr = -1045,
    evmic_lockmemwindow = -1046,
    evmic_getmemwindowadr = -1047,
    evmic_unlockwindow = -1048,
    evmic_freewindowadr = -1049,
    eviclosedev = -1050,
    evicloserm = -1051,
    eopendefaultrm = -1052,
    eviopen = -1053,
    evimapaddress = -1054,
    evicommand = -1055,
    einstallhandler = -1056,
    eenableevent = -1057,
    euninstallhandler = -1058,
    eclocksource = -1059,
    edevnum = -1060,
    einstr = -1061,
    eparmglobalreset = -1062,
    etimernotrunning = -1063,
    etimerrunning = -1064,
    eparmreload = -1065,
    eparminterrupt = -1066,
    ebaddevhandle = -1067,
    edevtoomany = -1068,
    einvalidOS = -1069,
    evmic_intnum = -1070,
    evmic_nointnumset = -1071,
    evmea16 = -1072,
    evmea24 = -1073,
    evmea32 = -1074,
    epciglobTarnbadr = -1075,
    epcibadr = -1076,
    edevnotfound = -1077,
    edipnum = -1078,
    eboardtypenotfound = -1079,
    einterruptFunc = -1080,
    evbadr = -1081,
    efuncinvalid = -1082,
    enodnum = -1083,
    eirq = -1084,
    ekernelnot1394card = -1084,
    ebyteswapping = -1085,
    ebadrsrcnamepointer = -1086,
    einvalttagsource = -1087,
    enotforvhlpak = -1088,
    enotforrimo = -1089,
    eunsupportedfeature = -1090,
    eiriggeneratorrunning = -1091,
    enotremotedevice = -1092,
    enotgorldevice = -1093,
    enotnetdevice = -1094,
    enotusbdevice = -1095,
    ereadrimodevice = -1096,
    efunctnotforallrimodevnums = -1097,
    eNoZeroBit = -1098,
    eunrecognizedboard = -1099,
    // Kernel-driver transfer and wait codes; they have no text here.
    edmareadfail = -1100,
    edmawritefail = -1101,
    edmanotsupported = -1102,
    eisdmasupported = -1103,
    einvaliddmaparam = -1104,
    ekernelwaitinterrupt = -1105,
    enotimplemented = -1106,
    ekernelwaitfailed = -1107
};

#ifdef __cplusplus
extern "C" {
#endif

// The text of a carrier code (not a copy). An unknown code gets
// "No such error %d\n" in one buffer shared by all threads, valid until the
// next unknown code.
const char* Print_Error_Tarn(int errorcode);

// Copies the text of a code into the caller's buffer of errlen bytes, always
// terminated, asking the remote-access table for codes unknown here; returns
// 0. A length below 1 leaves the buffer untouched.
int Get_Error_String_Tarn(int errcode, int errlen, char* errstring);

#ifdef __cplusplus
}
#endif

#endif
