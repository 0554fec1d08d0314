// Files the library writes in the working directory are never written through
// a symbolic link planted in their place: the open helpers themselves, then
// each written file through the code path that writes it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>

#include "Bridge2DeviceRawMemory.h"
#include "FileNoFollow.h"
#include "Host2Dpr_Error.h"
#include "IniOptions.h"
#include "Logger.h"
#include "RimoInterface.h"
#include "RimoTiming.h"
#include "TestSupport.h"

namespace {

const char kMine[] = "mine.txt";
const char kMyText[] = "my own text\n";

bool IsLink(const char* path) {
    struct stat st;
    return ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// What the link in the file's place points to.
enum class Target { OwnFile, Missing };

void PlantLink(const char* name, Target target) {
    ::unlink(name);
    ::unlink(kMine);
    if (target == Target::OwnFile) vhltest::WriteFile(kMine, kMyText);
    ASSERT_EQ(::symlink(kMine, name), 0) << name;
}

void ExpectTargetKept(const char* name, Target target) {
    EXPECT_TRUE(IsLink(name)) << name;
    if (target == Target::OwnFile) {
        EXPECT_EQ(vhltest::ReadFile(kMine), kMyText);
    } else {
        EXPECT_FALSE(vhltest::FileExists(kMine)) << "created through the link";
    }
}

const struct {
    const char* label;
    Target target;
} kLinks[] = {
    {"link to a file of the test", Target::OwnFile},
    {"link to a missing file", Target::Missing},
};

}  // namespace

// ---------------------------------------------------------------------------
// The open helpers

TEST(OpenNoFollow, OpensOrdinaryFilesAndRefusesLinks) {
    const int fd = OpenNoFollow("plain.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "descriptor leaks into children";
    ::close(fd);

    for (const auto& link : kLinks) {
        SCOPED_TRACE(link.label);
        PlantLink("linked.txt", link.target);
        errno = 0;
        EXPECT_EQ(OpenNoFollow("linked.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600), -1);
        EXPECT_EQ(errno, ELOOP);
        ExpectTargetKept("linked.txt", link.target);
        ::unlink("linked.txt");
    }
}

TEST(FopenNoFollow, ModesReadTruncateAppendAndUpdateLikeFopen) {
    const struct {
        const char* mode;
        bool existing;          // the file holds "old\n" before the open
        const char* write;      // written after the open, or null
        const char* wantRead;   // first line read after the open, or null
        const char* wantAfter;  // the file after the close; null: not created
    } cases[] = {
        {"w", true, "new\n", nullptr, "new\n"},
        {"w", false, "new\n", nullptr, "new\n"},
        {"a", true, "more\n", nullptr, "old\nmore\n"},
        {"a+", true, "more\n", "old\n", "old\nmore\n"},
        {"r", true, nullptr, "old\n", "old\n"},
        {"r", false, nullptr, nullptr, nullptr},
        {"r+", true, "OLD", nullptr, "OLD\n"},
        {"w+b", true, "new\n", nullptr, "new\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.existing ? " on an existing file" : " on no file"));
        ::unlink("f.txt");
        if (c.existing) vhltest::WriteFile("f.txt", "old\n");
        FILE* f = FopenNoFollow("f.txt", c.mode);
        if (c.wantAfter == nullptr) {
            EXPECT_EQ(f, nullptr);
            EXPECT_FALSE(vhltest::FileExists("f.txt"));
            continue;
        }
        ASSERT_NE(f, nullptr);
        if (c.wantRead) {
            char line[16] = {};
            ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
            EXPECT_STREQ(line, c.wantRead);
        }
        if (c.write) {
            EXPECT_GE(std::fputs(c.write, f), 0);
        }
        EXPECT_EQ(std::fclose(f), 0);
        EXPECT_EQ(vhltest::ReadFile("f.txt"), c.wantAfter);
    }
}

TEST(FopenNoFollow, CreatesUnderTheUmaskAndRejectsUnknownModes) {
    const mode_t old = ::umask(022);
    FILE* f = FopenNoFollow("created.txt", "w");
    ::umask(old);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    struct stat st;
    ASSERT_EQ(::stat("created.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    for (const char* mode : {"x", "", "wx", "rw"}) {
        SCOPED_TRACE(mode);
        errno = 0;
        EXPECT_EQ(FopenNoFollow("other.txt", mode), nullptr);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_FALSE(vhltest::FileExists("other.txt"));
    }
}

TEST(FopenNoFollow, RefusesALinkInEveryWritingMode) {
    for (const char* mode : {"w", "a", "r+", "w+", "a+"}) {
        for (const auto& link : kLinks) {
            SCOPED_TRACE(std::string(mode) + ", " + link.label);
            PlantLink("linked.txt", link.target);
            errno = 0;
            EXPECT_EQ(FopenNoFollow("linked.txt", mode), nullptr);
            EXPECT_EQ(errno, ELOOP);
            ExpectTargetKept("linked.txt", link.target);
            ::unlink("linked.txt");
        }
    }
}

// ---------------------------------------------------------------------------
// Every file the library writes, through its own code path

namespace {

struct WrittenFile {
    const char* label;
    const char* name;
    // Runs the code path that writes the file; true when it reports the file
    // written, false when it took its path for a file that cannot be written.
    // The channel log reports nothing: it loses its entries.
    std::function<bool()> write;
    bool reportsFailure;
    const char* written;  // the whole file an ordinary write leaves (a regular expression)
};

bool SaveOptions() {
    iniOptions.saveIniFile = 1;
    const int rc = SaveIniOptions();
    iniOptions.saveIniFile = 0;  // the test program's own exit writes nothing
    return rc == 0;
}

// What `write` says on standard error; its standard output is dropped.
std::string StandardErrorOf(const std::function<void()>& write) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    write();
    testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr();
}

// The failure path of the access log is its message on standard error.
bool WriteAccessLog() {
    int rc = -1;
    const std::string err = StandardErrorOf([&rc] {
        iniOptions.option_Debug_AlwaysOn = 1;
        b2drmStartDebug(-1);
        char entry[] = "marker";
        rc = b2drmLog_AddLogEntry(entry);
        b2drmStopDebug(-1);
        iniOptions.option_Debug_AlwaysOn = 0;
    });
    EXPECT_EQ(rc, 0);
    return err.empty();
}

// So is the box-management debug file's; an address that is no address
// writes its line without a box.
bool WriteRimoDebug() {
    return StandardErrorOf([] {
               CRIMOInterface rimo;
               rimo.RimoStartDebug("RimoDebug.log");
               char ip[] = "1.2.3";
               EXPECT_EQ(rimo.NETConnect_Rimo(ip, en1553UDPport), eNetRimoDeviceNotFound);
               rimo.RimoStopDebug();
           })
        .empty();
}

bool WriteTimingLog() {
    CloseTimeStampLog();  // the log opens once per process; start each row afresh
    const int rc = JustFPrint("marker %d", 1);
    CloseTimeStampLog();
    return rc == 0;
}

bool WriteChannelLog() {
    CLogger log;
    log.TurnOffInternalLog();
    log.TurnOnLogToFile("DebugDev7Mod1_HostToRemoteDataChannel.log");
    log.AddToLog("marker %d", 1);
    log.TurnOffLogToFile();
    return true;
}

const WrittenFile kWrittenFiles[] = {
    {"options file", "VhlRimoMs.ini", SaveOptions, true,
     R"(; VhlRimoMs options \(ini\) file\n[\s\S]*\nsaveIniFile=1\n[\s\S]*)"
     R"(\noption_IntNotification_SleepOverride_Millisec=0\n\n)"},
    {"access log", "Bridge2DeviceRawMemory.log", WriteAccessLog, true,
     R"(Runningtime \(sec\): +[0-9.]+ \(delta \(ms\) = +[0-9.]+\): \+\+\+ marker\n)"},
    {"timing log", "RimoTiming.log", WriteTimingLog, true, "marker 1"},
    {"channel log", "DebugDev7Mod1_HostToRemoteDataChannel.log", WriteChannelLog, false,
     "marker 1\n"},
    {"box-management debug file", "RimoDebug.log", WriteRimoDebug, true,
     R"(Failed to initialize NET Data-Channel connection \[IP=1\.2\.3, UDP Port=5459\] because: )"
     R"(errorNum=-3262 Invalid IP Address was specified \[eNet_InvalidIpAddr\]\n)"},
};

}  // namespace

TEST(WrittenFiles, ALinkInTheirPlaceIsRefusedAndWhatItPointsToIsKept) {
    for (const WrittenFile& file : kWrittenFiles) {
        for (const auto& link : kLinks) {
            SCOPED_TRACE(std::string(file.label) + ", " + link.label);
            PlantLink(file.name, link.target);
            const bool written = file.write();
            if (file.reportsFailure) {
                EXPECT_FALSE(written) << "failure reported as success";
            }
            ExpectTargetKept(file.name, link.target);
            ::unlink(file.name);
        }
    }
}

TEST(WrittenFiles, AnOrdinaryFileIsStillTruncatedAndWritten) {
    for (const WrittenFile& file : kWrittenFiles) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::string(file.label) + (existing ? ", over an old file" : ", new"));
            ::unlink(file.name);
            if (existing) vhltest::WriteFile(file.name, "old contents\n");
            EXPECT_TRUE(file.write());
            const std::string text = vhltest::ReadFile(file.name);
            EXPECT_TRUE(std::regex_match(text, std::regex(file.written))) << text;
        }
    }
}

// The options file at program exit: read through the link as any file is, and
// never rewritten through it.
TEST(WrittenFiles, ProgramExitDoesNotRewriteALinkedOptionsFile) {
    const std::string options = "option_DWordAs2Words=1\n";
    vhltest::WriteFile(kMine, options);
    ASSERT_EQ(::symlink(kMine, "VhlRimoMs.ini"), 0);
    const std::string command = std::string(STARTUP_PROBE_PATH) + " > probe.out 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(vhltest::ReadFile("probe.out"), "option_DWordAs2Words=1 saveIniFile=1 free=1\n");
    EXPECT_EQ(vhltest::ReadFile(kMine), options);
    EXPECT_TRUE(IsLink("VhlRimoMs.ini"));
}
