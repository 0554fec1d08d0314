// Hex text of bytes, words and message headers for debug prints.
#ifndef VHL_MISCODDSENDS_H
#define VHL_MISCODDSENDS_H

#include "WinTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

void HexByteString(const BYTE* pHexBytes, int numHexBytes, char* pHexString, int hexStringLen);
void HexWordString(const WORD* pHexWords, int numHexWords, char* pHexString, int hexStringLen);
void HeaderString(char* pHeader, char* pHeaderString, int headerStringLen);

#ifdef __cplusplus
}
#endif

#endif
