// The options record of the remote-access library and its file VhlRimoMs.ini.
// The field order and widths are an interface: the USB shim libraries read
// this record out of the program that loads them.
#ifndef VHL_INIOPTIONS_H
#define VHL_INIOPTIONS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    char iniFileName[260];
    int saveIniFile;
    int option_Debug_AlwaysOn;
    int option_Debug_MsgHeaders;
    int option_Debug_FTInterface;
    int option_Debug_LogUsbIntTimeouts;
    int option_Debug_MeasureIntTiming;
    int option_MsgHeader_VersionOverride;
    int option_MsgHeader_DebugByte;
    int option_DWordAs2Words;
    unsigned option_IntNotification_Timeout_Millisec;
    unsigned option_IntNotification_SleepOverride_Millisec;
} t_IniOptions;

extern t_IniOptions iniOptions;

int InitOptions(void);
int LoadIniOptions(void);
int SaveIniOptions(void);

#ifdef __cplusplus
}
#endif

#endif
