// The box's side of the message header: decoding a request header and
// encoding the headers the box sends itself. Written from the wire format,
// independently of the host's header class.
#ifndef VHL_SIM_BOXWIRE_H
#define VHL_SIM_BOXWIRE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vhlsim::wire {

constexpr uint16_t kModuleMask = 0x0007;
constexpr uint16_t kWrite = 0x0008;
constexpr uint16_t kWord = 0x0010;
constexpr uint16_t kInterrupt = 0x0020;
constexpr uint16_t kEomClear = 0x0040;
constexpr uint16_t kFifo = 0x0080;
constexpr uint16_t kDword = 0x0100;
constexpr unsigned kVersionShift = 13;

constexpr size_t kHeaderSizeV0 = 6;
constexpr size_t kHeaderSizeV1 = 8;

struct Header {
    uint16_t cmd = 0;       // command word, version bits included
    uint16_t count = 0;     // number of elements
    uint32_t offset = 0;    // 16 bits in version 0, 24 in version 1
    uint8_t debug = 0;      // version 1 only
    unsigned version() const { return cmd >> kVersionShift; }
    size_t size() const { return version() == 0 ? kHeaderSizeV0 : kHeaderSizeV1; }
    unsigned module() const { return cmd & kModuleMask; }
    bool has(uint16_t flag) const { return (cmd & flag) != 0; }
    // Element width in bytes; 0 when both width bits are set.
    unsigned width() const;
};

// The header at the start of a message, or nothing when the message is
// shorter than its header or names a version other than 0 and 1.
std::optional<Header> decodeHeader(const uint8_t* data, size_t length);

// Length of the whole request: the header alone for a read, header and
// elements for a write; 0 when the width is invalid.
size_t requestLength(const Header& header);

// Wire form of a header in its own version.
std::vector<uint8_t> encodeHeader(const Header& header);

}  // namespace vhlsim::wire

#endif
