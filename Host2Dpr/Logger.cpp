// Channel error log: entries kept in a queue, written to a file, or both.
#include "Logger.h"

#include <cstdio>

#include "FileNoFollow.h"

namespace {
constexpr size_t kEntrySize = 1024;  // 1023 characters and the terminator
}

CLogger::CLogger() : mIsReporting(true), mDoInternalLogging(true), mDoLogToFile(false) {}

CLogger::~CLogger() = default;

void CLogger::TurnOnLogToFile(std::string fileName) {
    mFile.reset();  // closed before the name is opened again
    mFile.reset(FopenNoFollow(fileName.c_str(), "w"));
    mDoLogToFile = true;
}

void CLogger::TurnOffLogToFile() {
    mDoLogToFile = false;
    mFile.reset();
}

void CLogger::TurnOnInternalLog() { mDoInternalLogging = true; }
void CLogger::TurnOffInternalLog() { mDoInternalLogging = false; }

void CLogger::AddToLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vAddToLog(format, args);
    va_end(args);
}

void CLogger::vAddToLog(const char* format, va_list args) {
    if (!mIsReporting) return;
    char text[kEntrySize];
    if (std::vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
    if (mDoInternalLogging) mLog.push(text);
    if (mDoLogToFile && mFile) {
        std::fputs(text, mFile.get());
        std::fputc('\n', mFile.get());
        std::fflush(mFile.get());
    }
}

void CLogger::AddToLogWithPrefix(const char* format, char* prefix, ...) {
    va_list args;
    va_start(args, prefix);
    vAddToLogWithPrefix(format, prefix, args);
    va_end(args);
}

void CLogger::vAddToLogWithPrefix(const char* format, char* prefix, va_list args) {
    // The prefix is literal text, so it is never used as a format.
    char text[kEntrySize];
    if (std::vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
    AddToLog("%s%s", prefix ? prefix : "", text);
}

bool CLogger::GetNextLogEntry(std::string& line) {
    if (mLog.empty()) return false;
    line = mLog.front();
    mLog.pop();
    return true;
}

void CLogger::Clear() {
    std::queue<std::string>().swap(mLog);
}

void CLogger::Flush() {
    if (mFile) std::fflush(mFile.get());
}
