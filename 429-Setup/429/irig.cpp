// IRIG time of a 429 module with Nios firmware (four BCD words at IRIGttag,
// in the discrete module's format), the decoding and the printing of IRIG
// times, and the BCD helpers. Decoding, BCD building and printing are the
// discrete library's; the printers write no more than ZEL_IRIG_TEXT_SIZE
// bytes.
#include "zel_access.h"
#include "vhldiscr.h"
#include "vhlzel.h"

// The printers hand the caller's buffer on to the discrete library's.
static_assert(ZEL_IRIG_TEXT_SIZE == DISCR_IRIG_TEXT_SIZE, "the IRIG texts have one buffer size");

namespace {

// The access-log name of each of the four words.
constexpr const char* kIrigTtagName = "cardzel[handlezel].glob->IRIGttag[i]";

}  // namespace

int Get_ModuleIrigTime_Zel(int handlezel, t_IrigOnModuleTime* IrigTime) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (cardzel[handlezel].supportIrigModeFW != 1) return ZEL_ENOONCE;
    // The registers hold the decoder's words in reverse order.
    usint words[4];
    for (unsigned i = 0; i < 4; ++i)
        words[3 - i] = ZelReadWord(handlezel, ZEL_OFFSET(IRIGttag) + 2 * i, kIrigTtagName);
    Convert_IrigTimetag_BCD_to_Decimal_DISCR(words, IrigTime);
    return 0;
}

int Convert_IrigTimetag_BCD_to_Decimal_Zel(usint moduleTime[4], t_IrigOnModuleTime* IrigTime) {
    Convert_IrigTimetag_BCD_to_Decimal_DISCR(moduleTime, IrigTime);
    return 0;
}

void PrintIRIGtime(usint ttag1, usint ttag2, usint ttag3, usint ttag4, char* outString) {
    PrintIRIGtime_BCD_DISCR(ttag1, ttag2, ttag3, ttag4, outString);
}

void PrintIRIGtime_Zel(t_IrigOnModuleTime* IrigTime, char* outString) { PrintIRIGtime_DISCR(IrigTime, outString); }

// Eight digits, where the discrete library's decoder takes seven.
unsigned BCDtoBinary(unsigned BCDvalue) {
    unsigned value = 0;
    for (unsigned n = 8; n-- > 0;) value = value * 10 + ((BCDvalue >> (4 * n)) & 0xF);
    return value;
}

unsigned BuildBCD_Zel(unsigned binaryValue, unsigned bitOffset, unsigned numDigits) {
    return BuildBCD_DISCR(binaryValue, bitOffset, numDigits);
}
