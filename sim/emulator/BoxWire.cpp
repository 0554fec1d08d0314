/*
 * Converts message headers between little-endian bytes and Header, choosing the layout from the
 * version bits in the command word. Version 0 puts the offset before the count; version 1 puts the
 * count first, then a 32-bit word that shares a 24-bit offset with the debug byte. Decoding checks
 * length and version before the remaining fields are read.
 */
#include "emulator/BoxWire.h"

namespace vhlsim::wire {

namespace {
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The bytes are widened before the shift, since p[3] << 24 on a plain int could run into the sign
// bit.
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
}  // namespace

unsigned Header::width() const {
    if (has(kWord) && has(kDword)) return 0;
    if (has(kWord)) return 2;
    if (has(kDword)) return 4;
    return 1;
}

std::optional<Header> decodeHeader(const uint8_t* data, size_t length) {
    if (length < 2) return std::nullopt;
    Header h;
    h.cmd = get16(data);
    // Two bytes were enough for the command word; its version now decides whether 6 or 8 are
    // needed.
    if (h.version() > 1 || length < h.size()) return std::nullopt;
    if (h.version() == 0) {
        h.offset = get16(data + 2);
        h.count = get16(data + 4);
    } else {
        h.count = get16(data + 2);
        const uint32_t dbgAndOffset = get32(data + 4);
        // The bytes 34 12 00 05 read as 0x05001234, giving offset 0x1234 and debug 5.
        h.offset = dbgAndOffset & 0x00FFFFFF;
        h.debug = static_cast<uint8_t>(dbgAndOffset >> 24);
    }
    return h;
}

size_t requestLength(const Header& header) {
    const unsigned width = header.width();
    if (width == 0) return 0;
    // A version 0 write of three words needs 6 + 3 * 2 = 12 bytes.
    return header.size() + (header.has(kWrite) ? size_t{header.count} * width : 0);
}

std::vector<uint8_t> encodeHeader(const Header& header) {
    std::vector<uint8_t> out;
    out.reserve(header.size());
    put16(out, header.cmd);
    if (header.version() == 0) {
        put16(out, static_cast<uint16_t>(header.offset));
        put16(out, header.count);
    } else {
        put16(out, header.count);
        // The mask keeps an offset above 24 bits from spilling into the debug byte.
        const uint32_t dbgAndOffset = (header.offset & 0x00FFFFFF) | (uint32_t{header.debug} << 24);
        put16(out, static_cast<uint16_t>(dbgAndOffset));
        put16(out, static_cast<uint16_t>(dbgAndOffset >> 16));
    }
    return out;
}

}  // namespace vhlsim::wire
