// Timing log RimoTiming.log, the Windows-named clock functions and a step timer.
#ifndef VHL_RIMOTIMING_H
#define VHL_RIMOTIMING_H

#include "WinTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// One entry of the step timer; its time counts from InitDebugTimer, not from the step before.
typedef struct {
    int stepDataValid;
    uint32_t step_Elapsed_MilliSec;
    char stepDescription[260];
} t_Steps;

typedef struct {
    LARGE_INTEGER stepTimer;
    int currentStep;
    t_Steps debugSteps[100];
} t_DebugTiming;

int InitProfiler(void);
// Returns 0, or -1 when the log cannot be opened; prefix, text and newline together are cut to 99
// characters.
int TimeStampFPrint(const char* lpszFormat, ...) __attribute__((format(printf, 1, 2)));
int JustFPrint(const char* lpszFormat, ...) __attribute__((format(printf, 1, 2)));
int TimeStampErrorFPrint(int errorNum, const char* lpszFormat, ...);
// The next print reopens the log and empties it, unless the process still has it open elsewhere.
int CloseTimeStampLog(void);

// The first call yields 0 for both; later deltas count from the previous call on any thread,
// stamped prints included.
void GetRunningNDeltaTime(double* pRunningTimeSec, double* pDeltaTimeMillisec);
// The running-time prefix; pString holds at least 100 characters.
void GenRunningNDeltaString(char* pString);
// The 16-character date-time stamp; pString holds at least 17 characters.
void GenDateTimeString(char* pString);

void QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
void QueryPerformanceCounter(LARGE_INTEGER* ticks);
// Gives -999.0 when earlierTicks lies in the future.
void Get_ElapsedTimeMilliSecs_WinApi(LARGE_INTEGER earlierTicks, double* pElapsedMilliSeconds);
void StartWinTimer(LARGE_INTEGER* pWinTimer);
unsigned long long GetElapsedWinTime_MicroSec(LARGE_INTEGER* pWinTimer);

void InitDebugTimer(t_DebugTiming* pDebugTimer);
// Ignored once 100 steps are stored.
void SnapshotDebugTimer(t_DebugTiming* pDebugTimer, const char* pStepDescription);
unsigned TotalMillisecDebugTimer(t_DebugTiming* pDebugTimer);
void PrintStepsDebugTimer(t_DebugTiming* pDebugTimer, char* pSummaryDescription);

#ifdef __cplusplus
}
#endif

#endif
