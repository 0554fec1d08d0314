#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sstream>
#include <sys/stat.h>

namespace vhltest {

namespace {
const char* const kRegistryPath = "/etc/VornhalDevices.ini";

void RequireIsolation() {
    if (!Isolated()) {
        std::fprintf(stderr, "refusing to write %s outside run-isolated.sh\n", kRegistryPath);
        std::abort();
    }
}
}  // namespace

bool Isolated() {
    const char* dir = std::getenv("VHL_ISOLATED");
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
