// Helpers shared by the test programs.
#ifndef VHL_TEST_SUPPORT_H
#define VHL_TEST_SUPPORT_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vhltest {

using Clock = std::chrono::steady_clock;
long ElapsedMs(Clock::time_point since);

// Polls every 2 ms until the condition holds, for at most `timeout`.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// Occurrences of `part` in `text` that do not overlap.
size_t Count(const std::string& text, const std::string& part);
// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// Sockets the process holds open: each UDP channel holds one.
int OpenSockets();

// Bytes of wire messages one after the other.
inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// True inside run-isolated.sh: private mount namespace, overlay on /etc,
// temporary working directory.
bool Isolated();

// Writes /etc/VornhalDevices.ini; aborts the test program when not isolated.
void WriteRegistry(const std::string& text);
void RemoveRegistry();

// The registry section of a box on the network at 127.0.0.1 with the given
// data port (the box emulator's).
std::string NetRegistryEntry(int device, unsigned udpPort);

// Whole contents of a file, or "" when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);

}  // namespace vhltest

#endif
