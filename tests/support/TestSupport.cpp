/*
 * General helpers for the tests: polling with a time limit, text counting and splitting, a count
 * of open sockets, whole-file access and the device registry under /etc. WriteRegistry and
 * RemoveRegistry both go through RequireIsolation first, which ends the process unless Isolated()
 * finds its environment variable set.
 */
#include "TestSupport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace vhltest {

namespace {
const char* const kRegistryPath = "/etc/VornhalDevices.ini";

// Aborts instead of returning an error, so no test can carry on and change the machine's own
// registry.
void RequireIsolation() {
    if (!Isolated()) {
        std::fprintf(stderr, "refusing to write %s outside run-isolated.sh\n", kRegistryPath);
        std::abort();
    }
}
}  // namespace

long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    constexpr std::chrono::milliseconds kPoll(2);
    // Adds up the nominal sleeps, not measured time, so the real wait can be longer: 10 ms means
    // up to five sleeps and a last check. The condition is called again after it has held, so it
    // must stay true.
    for (std::chrono::milliseconds waited(0); waited < timeout && !condition(); waited += kPoll)
        std::this_thread::sleep_for(kPoll);
    return condition();
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // Goes on after the whole match, so "aa" is found twice in "aaaa". The part must not be empty,
    // or the search would not advance.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

std::vector<std::string> Lines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    // A final line end adds no empty line: "a\n\nb\n" gives "a", "" and "b".
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int OpenSockets() {
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    while (const dirent* e = readdir(dir)) {
        char target[64] = {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target).rfind("socket:", 0) == 0) ++n;
    }
    closedir(dir);
    return n;
}

bool Isolated() {
    const char* dir = std::getenv("VHL_ISOLATED");
    // A variable that is set but empty counts as not isolated.
    return dir != nullptr && *dir != '\0';
}

void WriteRegistry(const std::string& text) {
    RequireIsolation();
    WriteFile(kRegistryPath, text);
}

void RemoveRegistry() {
    RequireIsolation();
    std::remove(kRegistryPath);
}

std::string NetRegistryEntry(int device, unsigned udpPort) {
    return "[DEV" + std::to_string(device) +
           "]\nIsRemote=1\nConnectType=NET\nMACAddress=00:11:22:33:44:55\nIPAddress=127.0.0.1\nUDPPort=" +
           std::to_string(udpPort) + "\n";
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace vhltest
