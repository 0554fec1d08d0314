// A small message log: formatted entries kept in memory, written to a file, or both.
#ifndef VHL_LOGGER_H
#define VHL_LOGGER_H

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <queue>
#include <string>

class CLogger {
public:
    CLogger();
    ~CLogger();

    // Creates or truncates the file; an unopenable file, or a link in its
    // place, silently loses the entries.
    void TurnOnLogToFile(std::string fileName);
    void TurnOffLogToFile();
    void TurnOnInternalLog();
    void TurnOffInternalLog();

    // One entry, cut to 1023 characters.
    void AddToLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vAddToLog(const char* format, va_list args);
    void AddToLogWithPrefix(const char* format, char* prefix, ...);
    void vAddToLogWithPrefix(const char* format, char* prefix, va_list args);

    // Takes the oldest entry; false when there is none.
    bool GetNextLogEntry(std::string& line);
    void Clear();
    void Flush();

private:
    struct FileCloser {
        void operator()(FILE* f) const { std::fclose(f); }
    };

    std::queue<std::string> mLog;
    bool mIsReporting;
    std::unique_ptr<FILE, FileCloser> mFile;
    bool mDoInternalLogging;
    bool mDoLogToFile;
};

#endif
