// printf-style formatting into a std::string, whatever the length.
// Header-only: the shim libraries use it too, each binding its own copy.
#ifndef VHL_FORMATTEXT_H
#define VHL_FORMATTEXT_H

#include <cstdarg>
#include <cstdio>
#include <string>

namespace vhltext {

inline std::string FormatV(const char* format, va_list args) {
    va_list probe;
    va_copy(probe, args);
    const int n = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    if (n <= 0) return std::string();
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    return text;
}

}  // namespace vhltext

#endif
