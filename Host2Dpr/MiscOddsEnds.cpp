// Hex text of bytes, words and message headers for debug prints.
#include "MiscOddsEnds.h"

#include <cstdio>

namespace {

// Each value as fixed-width upper-case hex and a blank; an empty text when the
// whole of it and its terminator would not fit.
template <typename T>
void HexString(const T* values, int count, int digits, char* out, int outLen)
{
    if (!out || outLen <= 0) return;
    out[0] = '\0';
    const int width = digits + 1;
    if (count <= 0 || count > (outLen - 1) / width) return;
    for (int i = 0; i < count; ++i)
        std::snprintf(out + i * width, static_cast<size_t>(outLen - i * width), "%0*X ", digits,
                      static_cast<unsigned>(values[i]));
}

}  // namespace

extern "C" {

void HexByteString(const BYTE* pHexBytes, int numHexBytes, char* pHexString, int hexStringLen)
{
    HexString(pHexBytes, numHexBytes, 2, pHexString, hexStringLen);
}

void HexWordString(const WORD* pHexWords, int numHexWords, char* pHexString, int hexStringLen)
{
    HexString(pHexWords, numHexWords, 4, pHexString, hexStringLen);
}

void HeaderString(char* pHeader, char* pHeaderString, int headerStringLen)
{
    if (!pHeaderString || headerStringLen <= 0) return;
    pHeaderString[0] = '\0';
    // Header words are little-endian on the wire; the buffer need not be aligned.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(pHeader);
    auto word = [bytes](int i) { return static_cast<WORD>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
    const WORD first = word(0);
    const int version = first >> 13;
    int numWords;
    if (version == 0)
        numWords = 3;
    else if (version == 1)
        numWords = 4;
    else
        return;
    WORD words[4];
    for (int i = 0; i < numWords; ++i) words[i] = word(i);
    HexWordString(words, numWords, pHeaderString, headerStringLen);
}

}  // extern "C"
