// Timing log RimoTiming.log, the Windows-named clocks and the step timer.
#include "RimoTiming.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "FileNoFollow.h"
#include "FormatText.h"

namespace {

constexpr int64_t kTicksPerSecond = 1000000000;
constexpr int64_t kTicksPerMicrosecond = kTicksPerSecond / 1000000;
constexpr size_t kStampedLineMax = 99;
constexpr int kMaxSteps = 100;
const char kLogName[] = "RimoTiming.log";

// The running clock and the log are used from any thread (notification
// threads, the shim libraries); the lock keeps the delta reference and the
// one-time open consistent. Both are constant-initialised, so they are usable
// before main and after the other statics are gone.
std::mutex gLock;
FILE* pLogFile = nullptr;
bool clockStarted = false;
LARGE_INTEGER initialTicks;
LARGE_INTEGER prevVisitTicks;

int64_t NowTicks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// True when another descriptor of this process already has the file open:
// the USB 3 shim carries its own copy of this unit, and the second copy to
// open the log must not wipe what the first has written.
bool OpenElsewhereInProcess(int fd)
{
    struct stat mine;
    if (fstat(fd, &mine) != 0) return false;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return false;
    bool found = false;
    while (struct dirent* e = readdir(dir)) {
        char* end = nullptr;
        long other = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || other == fd || other == dirfd(dir)) continue;
        struct stat st;
        if (fstat(static_cast<int>(other), &st) == 0 && st.st_dev == mine.st_dev &&
            st.st_ino == mine.st_ino) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

// Opens the log truncated once per process; every write appends, so the
// writers of both copies land at the end instead of over each other. A link
// in the log's place is refused: the log stays closed.
FILE* OpenLog()
{
    int fd = OpenNoFollow(kLogName, O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (fd < 0) return nullptr;
    if (!OpenElsewhereInProcess(fd) && ftruncate(fd, 0) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, "a");
    if (!f) close(fd);
    return f;
}

// Caller holds gLock.
int EnsureLogOpen()
{
    if (!pLogFile) pLogFile = OpenLog();
    return pLogFile ? 0 : -1;
}

// One write and one flush per call, so lines of different threads stay whole.
int WriteLog(const std::string& text)
{
    std::lock_guard<std::mutex> hold(gLock);
    int rc = EnsureLogOpen();
    if (rc < 0) return rc;
    std::fwrite(text.data(), 1, text.size(), pLogFile);
    std::fflush(pLogFile);
    return 0;
}

void FormatPrefix(char* out, size_t size, double runningSec, double deltaMs)
{
    std::snprintf(out, size, "Runningtime (sec): %10.6f (delta (ms) = %8.3f): ", runningSec, deltaMs);
}

}  // namespace

extern "C" {

void QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency)
{
    lpFrequency->QuadPart = kTicksPerSecond;
}

void QueryPerformanceCounter(LARGE_INTEGER* ticks)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ticks->QuadPart = static_cast<int64_t>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec;
}

void Get_ElapsedTimeMilliSecs_WinApi(LARGE_INTEGER earlierTicks, double* pElapsedMilliSeconds)
{
    int64_t diff = NowTicks() - earlierTicks.QuadPart;
    *pElapsedMilliSeconds = diff < 0 ? -999.0 : static_cast<double>(diff) * 1000.0 / kTicksPerSecond;
}

void StartWinTimer(LARGE_INTEGER* pWinTimer)
{
    QueryPerformanceCounter(pWinTimer);
}

unsigned long long GetElapsedWinTime_MicroSec(LARGE_INTEGER* pWinTimer)
{
    return static_cast<unsigned long long>((NowTicks() - pWinTimer->QuadPart) / kTicksPerMicrosecond);
}

void GetRunningNDeltaTime(double* pRunningTimeSec, double* pDeltaTimeMillisec)
{
    std::lock_guard<std::mutex> hold(gLock);
    int64_t now = NowTicks();
    if (!clockStarted) {
        clockStarted = true;
        initialTicks.QuadPart = now;
        prevVisitTicks.QuadPart = now;
        *pRunningTimeSec = 0.0;
        *pDeltaTimeMillisec = 0.0;
        return;
    }
    *pDeltaTimeMillisec = 1000.0 * static_cast<double>(now - prevVisitTicks.QuadPart) / kTicksPerSecond;
    prevVisitTicks.QuadPart = now;
    *pRunningTimeSec = static_cast<double>(now - initialTicks.QuadPart) / kTicksPerSecond;
}

int InitProfiler(void)
{
    std::lock_guard<std::mutex> hold(gLock);
    return EnsureLogOpen();
}

void GenRunningNDeltaString(char* pString)
{
    double runningSec, deltaMs;
    GetRunningNDeltaTime(&runningSec, &deltaMs);
    InitProfiler();
    FormatPrefix(pString, 100, runningSec, deltaMs);
}

void GenDateTimeString(char* pString)
{
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%s%2d-%02d%02d%02d", t.tm_year + 1900, kMonths[t.tm_mon], t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    std::memcpy(pString, text, 16);
    pString[16] = '\0';
}

int TimeStampFPrint(const char* lpszFormat, ...)
{
    double runningSec, deltaMs;
    GetRunningNDeltaTime(&runningSec, &deltaMs);

    char prefix[100];
    FormatPrefix(prefix, sizeof prefix, runningSec, deltaMs);
    va_list args;
    va_start(args, lpszFormat);
    // The caller's text is formatted first and the finished line cut, so the
    // cut never falls inside a conversion.
    std::string line = prefix + vhltext::FormatV(lpszFormat, args) + "\n";
    va_end(args);
    if (line.size() > kStampedLineMax) line.resize(kStampedLineMax);
    return WriteLog(line);
}

int JustFPrint(const char* lpszFormat, ...)
{
    va_list args;
    va_start(args, lpszFormat);
    std::string text = vhltext::FormatV(lpszFormat, args);
    va_end(args);
    return WriteLog(text);
}

int TimeStampErrorFPrint(int /*errorNum*/, const char* lpszFormat, ...)
{
    return TimeStampFPrint(lpszFormat, "TBD: look up CHost2Dpr::GetErrorString");
}

int CloseTimeStampLog(void)
{
    std::lock_guard<std::mutex> hold(gLock);
    if (pLogFile) {
        std::fclose(pLogFile);
        pLogFile = nullptr;
    }
    return 0;
}

void InitDebugTimer(t_DebugTiming* pDebugTimer)
{
    for (t_Steps& step : pDebugTimer->debugSteps) {
        step.stepDataValid = 0;
        step.step_Elapsed_MilliSec = 0;
        step.stepDescription[0] = '\0';
    }
    pDebugTimer->currentStep = 0;
    StartWinTimer(&pDebugTimer->stepTimer);
}

void SnapshotDebugTimer(t_DebugTiming* pDebugTimer, const char* pStepDescription)
{
    if (pDebugTimer->currentStep < 0 || pDebugTimer->currentStep >= kMaxSteps) return;
    t_Steps& step = pDebugTimer->debugSteps[pDebugTimer->currentStep];
    uint32_t ms = static_cast<uint32_t>(GetElapsedWinTime_MicroSec(&pDebugTimer->stepTimer) / 1000);
    step.step_Elapsed_MilliSec = ms;
    std::snprintf(step.stepDescription, sizeof step.stepDescription, "%s completed at %u", pStepDescription,
                  static_cast<unsigned>(ms));
    step.stepDataValid = 1;
    ++pDebugTimer->currentStep;
}

unsigned TotalMillisecDebugTimer(t_DebugTiming* pDebugTimer)
{
    int steps = std::min(pDebugTimer->currentStep, kMaxSteps);
    return steps > 0 ? pDebugTimer->debugSteps[steps - 1].step_Elapsed_MilliSec : 0;
}

void PrintStepsDebugTimer(t_DebugTiming* pDebugTimer, char* pSummaryDescription)
{
    TimeStampFPrint("%s\n", pSummaryDescription);
    int steps = std::min(pDebugTimer->currentStep, kMaxSteps);
    for (int i = 0; i < steps; ++i) JustFPrint("%s\n", pDebugTimer->debugSteps[i].stepDescription);
    JustFPrint("\n");
}

}  // extern "C"
