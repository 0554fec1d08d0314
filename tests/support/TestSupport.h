// Helpers shared by the test programs.
#ifndef VHL_TEST_SUPPORT_H
#define VHL_TEST_SUPPORT_H

#include <string>

namespace vhltest {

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
