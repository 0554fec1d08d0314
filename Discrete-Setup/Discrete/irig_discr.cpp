// The time-tagged FIFO of a discrete module (entries assembled from its typed
// word stream, the threshold interrupt, the status), IRIG mode, the module's
// IRIG time tags with their preset, and the BCD decoding and printing.
#include "discr_access.h"
#include "vhldiscr.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace {

constexpr unsigned kNormalTimeWords = 2;  // types 2, 3
constexpr unsigned kIrigTimeWords = 4;    // types 2 to 5
constexpr unsigned kLevelWords = 2;       // types 0, 1
constexpr WORD kMaxFifoEntryCount = 1023;

struct FifoWord {
    WORD value;
    WORD type;
};

FifoWord PopFifoWord(int h) {
    const WORD value = DISCR_READ(h, nextFifoDataVal);
    return {value, DISCR_READ(h, nextFifoDataType)};
}

// Assembles one entry: the levels (types 0, 1) and `timeWords` words of
// types 2, 3, ... A word out of sequence ends the attempt and is held for
// the next one, where a type-0 word starts the entry. time[i] receives the
// word of type 2 + i; live[i], where given, too, as soon as it matches.
// A module that keeps announcing words without ever completing an entry is
// given up on once the words present at the start and one entry more have
// been taken.
int ReadFifoEntry(int h, unsigned timeWords, DWORD* discreteData, std::array<WORD, kIrigTimeWords>& time,
                  WORD* const* live) {
    const unsigned entryWords = kLevelWords + timeWords;
    bool held = false;
    FifoWord word{0, 0};
    unsigned budget = 0;
    unsigned taken = 0;
    const auto pop = [&](FifoWord& out) {
        if (taken == budget) return false;
        ++taken;
        out = PopFifoWord(h);
        return true;
    };
    for (bool first = true;; first = false) {
        const unsigned usage = DISCR_READ(h, fifoUsage);
        if (first) budget = usage + entryWords;
        const bool heldLow = held && word.type == FIFO_TYPE_LEVELS_LO;
        if (usage + (heldLow ? 1 : 0) < entryWords) return edisFIFOempty;
        held = false;
        if (!heldLow) {
            if (!pop(word)) return edisFIFOempty;
            if (word.type != FIFO_TYPE_LEVELS_LO) continue;
        }
        const WORD low = word.value;
        if (!pop(word)) return edisFIFOempty;
        if (word.type != FIFO_TYPE_LEVELS_HI) {
            held = true;
            continue;
        }
        *discreteData = (static_cast<DWORD>(word.value) << carddiscr[h].discreteMidChannelNumber) | low;
        unsigned i = 0;
        for (; i < timeWords; ++i) {
            if (!pop(word)) return edisFIFOempty;
            if (word.type != FIFO_TYPE_TTAG_LO + i) break;
            time[i] = word.value;
            if (live != nullptr) *live[i] = word.value;
        }
        if (i == timeWords) return 0;
        held = true;
    }
}

// The IRIG words in decoder order (word 0, the day, first) from the entry's
// time words, which come as types 2 to 5 = words 3 to 0.
std::array<WORD, 4> IrigWordsOfEntry(const std::array<WORD, kIrigTimeWords>& time) {
    return {time[3], time[2], time[1], time[0]};
}

unsigned Nibble(unsigned value, unsigned n) { return (value >> (4 * n)) & 0xF; }

constexpr const char* kIrigTtagNames[4] = {
    DISCR_REG_NAME(IRIGttag[0]), DISCR_REG_NAME(IRIGttag[1]),
    DISCR_REG_NAME(IRIGttag[2]), DISCR_REG_NAME(IRIGttag[3])};

// moduleTime[3 - i] = register word i: the registers hold the words reversed.
void ReadIrigTtagWords(int h, WORD moduleTime[4]) {
    for (unsigned i = 0; i < 4; ++i)
        moduleTime[3 - i] = DiscrReadReg(h, DISCR_REG_OFFSET(IRIGttag) + 2 * i, kIrigTtagNames[i]);
}

// The text of an IRIG time: "day Mon h:mm:ss.uuuuuu", the day of the year
// turned into a day of the month (February as long as in this year; days
// past December stay in December). Writes at most `size` bytes, the text and
// its NUL.
void FormatIrigTime(unsigned dayOfYear, unsigned hours, unsigned minutes, unsigned seconds, unsigned microsecs,
                    char* out, size_t size);

}  // namespace

extern "C" {

int Configure_IRIG_DISCR(int handledio) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    if (DISCR_READ(handledio, start) == 1) return estarted;
    t_INSTANCE_DISCR& d = carddiscr[handledio];
    if (d.isIrigTtagModeSupported != 1) return efeature_not_supported_DISCR;
    DISCR_WRITE(handledio, IRIGselect, 1);
    d.isIrigModeEnabled = 1;
    return 0;
}

int Set_FIFO_Interrupt_DISCR(int handledio, int interruptFlag, WORD entrycount) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    if (interruptFlag == 1 && (entrycount == 0 || entrycount > kMaxFifoEntryCount)) return einval;
    if (interruptFlag != 0 && interruptFlag != 1) return einval;
    if (interruptFlag == 1) {
        // The module counts words: four per entry.
        DISCR_WRITE(handledio, intCountVal, static_cast<WORD>(entrycount * 4));
        DISCR_WRITE(handledio, intOnFifo, 1);
    } else {
        DISCR_WRITE(handledio, intOnFifo, 0);
    }
    return 0;
}

int Get_FIFO_Status_DISCR(int handledio, int* fifoStatus) {
    static const char* const kName = "(carddiscr[handledio].vhl_dioreg->fifoStatus)";
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    static const WORD kOrder[] = {2, 1, 8, 4};
    *fifoStatus = 0;
    for (WORD bit : kOrder) {
        if (DiscrReadReg(handledio, DISCR_REG_OFFSET(fifoStatus), kName) & bit) {
            *fifoStatus = bit;
            break;
        }
    }
    return 0;
}

int Get_FIFO_Usage_DISCR(int handledio, WORD* usage) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    *usage = DISCR_READ(handledio, fifoUsage);
    return 0;
}

int Read_FIFO_Discretes_DISCR(int handledio, DWORD* discreteData, DWORD* timetag) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    if (carddiscr[handledio].isIrigModeEnabled == 1) return eIrigTimetagSet_DISCR;
    std::array<WORD, kIrigTimeWords> time{};
    const int rc = ReadFifoEntry(handledio, kNormalTimeWords, discreteData, time, nullptr);
    if (rc != 0) return rc;
    *timetag = (static_cast<DWORD>(time[1]) << 16) | time[0];
    return 0;
}

int Read_FIFO_Discretes_IRIG_DISCR(int handledio, DWORD* discreteData, WORD* timetag1, WORD* timetag2,
                                   WORD* timetag3, WORD* timetag4) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    if (carddiscr[handledio].isIrigModeEnabled != 1) return eNoIrigModeSet_DISCR;
    std::array<WORD, kIrigTimeWords> time{};
    WORD* const live[kIrigTimeWords] = {timetag4, timetag3, timetag2, timetag1};
    return ReadFifoEntry(handledio, kIrigTimeWords, discreteData, time, live);
}

int Read_FIFO_Discretes_IRIGttag_DISCR(int handledio, DWORD* discreteData, t_IrigOnModuleTime* IrigTime) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    if (carddiscr[handledio].isIrigModeEnabled != 1) return eNoIrigModeSet_DISCR;
    std::array<WORD, kIrigTimeWords> time{};
    const int rc = ReadFifoEntry(handledio, kIrigTimeWords, discreteData, time, nullptr);
    if (rc != 0) return rc;
    std::array<WORD, 4> words = IrigWordsOfEntry(time);
    Convert_IrigTimetag_BCD_to_Decimal_DISCR(words.data(), IrigTime);
    return 0;
}

int Get_ModuleIrigTime_DISCR(int handledio, t_IrigOnModuleTime* IrigTime) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    if (carddiscr[handledio].isIrigTtagModeSupported != 1) return efeature_not_supported_DISCR;
    WORD regs[4] = {0, 0, 0, 0};
    b2drmReadWordBufferFromDpr(DiscrRegAddress(handledio, DISCR_REG_OFFSET(IRIGttag)), regs, 4,
                               "Get_Time_Tag_IRIG_DISCR", carddiscr[handledio].remoteDevHandle);
    WORD moduleTime[4] = {regs[3], regs[2], regs[1], regs[0]};
    Convert_IrigTimetag_BCD_to_Decimal_DISCR(moduleTime, IrigTime);
    return 0;
}

int Get_ModuleIrigTime_BCD_DISCR(int handledio, WORD moduleTime[4]) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    if (carddiscr[handledio].isIrigTtagModeSupported != 1) return efeature_not_supported_DISCR;
    ReadIrigTtagWords(handledio, moduleTime);
    return 0;
}

int Is_IrigSignal_Present_DISCR(int handledio, WORD* isIrigSignalPresent) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    if (carddiscr[handledio].isIrigTtagModeSupported != 1) return efeature_not_supported_DISCR;
    WORD moduleTime[4];
    ReadIrigTtagWords(handledio, moduleTime);
    *isIrigSignalPresent = (moduleTime[0] & IRIG_NO_SIGNAL_BIT) ? 0 : 1;
    return 0;
}

int Preset_IrigTimeTag_DISCR(int handledio, WORD Day, WORD Hour, WORD Minute, WORD Second) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    if (carddiscr[handledio].isIrigPresetSupported != 1) return efeature_not_supported_DISCR;
    struct Field {
        WORD& value;
        unsigned limit;    // largest value kept
        unsigned modulus;
        int bit;           // noted in the result when reduced
    };
    const Field fields[] = {{Day, 366, 366, 8}, {Hour, 23, 24, 4}, {Minute, 59, 60, 2}, {Second, 59, 60, 1}};
    int reduced = 0;
    for (const Field& f : fields) {
        if (f.value > f.limit) {
            f.value = static_cast<WORD>(f.value % f.modulus);
            reduced |= f.bit;
        }
    }
    DISCR_WRITE(handledio, IrigPreload_days, static_cast<WORD>(BuildBCD_DISCR(Day, 0, 3)));
    DISCR_WRITE(handledio, IrigPreload_hr_min,
                static_cast<WORD>(BuildBCD_DISCR(Hour, 8, 2) | BuildBCD_DISCR(Minute, 0, 2)));
    DISCR_WRITE(handledio, IrigPreload_seconds, static_cast<WORD>(BuildBCD_DISCR(Second, 8, 2)));
    DISCR_WRITE(handledio, IrigPreload_load, 1);
    return reduced;
}

void Convert_IrigTimetag_BCD_to_Decimal_DISCR(WORD moduleTime[4], t_IrigOnModuleTime* IrigTime) {
    const unsigned w0 = moduleTime[0], w1 = moduleTime[1], w2 = moduleTime[2], w3 = moduleTime[3];
    unsigned days = 100 * Nibble(w0, 2) + 10 * Nibble(w0, 1) + Nibble(w0, 0);
    unsigned hours = 10 * Nibble(w1, 3) + Nibble(w1, 2);
    unsigned minutes = 10 * Nibble(w1, 1) + Nibble(w1, 0);
    unsigned seconds = 10 * Nibble(w2, 3) + Nibble(w2, 2);
    IrigTime->microsecs = 100000 * Nibble(w2, 1) + 10000 * Nibble(w2, 0) + 1000 * Nibble(w3, 3) +
                          100 * Nibble(w3, 2) + 10 * Nibble(w3, 1) + Nibble(w3, 0);
    // The time tag marks the start of the second that follows.
    if (++seconds == 60) {
        seconds = 0;
        if (++minutes == 60) {
            minutes = 0;
            if (++hours == 24) {
                hours = 0;
                if (++days == 366 || days == 367) days = 0;
            }
        }
    }
    IrigTime->days = static_cast<WORD>(days);
    IrigTime->hours = static_cast<WORD>(hours);
    IrigTime->minutes = static_cast<WORD>(minutes);
    IrigTime->seconds = static_cast<WORD>(seconds);
}

void PrintIRIGtime_DISCR(t_IrigOnModuleTime* IrigTime, char* outString) {
    FormatIrigTime(IrigTime->days, IrigTime->hours, IrigTime->minutes, IrigTime->seconds, IrigTime->microsecs,
                   outString, DISCR_IRIG_TEXT_SIZE);
}

void PrintIRIGtime_BCD_DISCR(WORD ttag1, WORD ttag2, WORD ttag3, WORD ttag4, char* outString) {
    FormatIrigTime(BCDtoBinary_DISCR(ttag1 & 0xFFF), BCDtoBinary_DISCR(ttag2 >> 8), BCDtoBinary_DISCR(ttag2 & 0xFF),
                   BCDtoBinary_DISCR(ttag3 >> 8),
                   BCDtoBinary_DISCR(ttag4 | (static_cast<unsigned>(ttag3 & 0xFF) << 16)), outString,
                   DISCR_IRIG_TEXT_SIZE);
}

unsigned BCDtoBinary_DISCR(unsigned BCDvalue) {
    unsigned value = 0;
    for (unsigned n = 7; n-- > 0;) value = value * 10 + Nibble(BCDvalue, n);
    return value;
}

unsigned BuildBCD_DISCR(unsigned binaryValue, unsigned bitOffset, unsigned numDigits) {
    unsigned bcd = 0;
    // Digits that would land at bit 32 or above are shifted out.
    for (unsigned d = 0; d < numDigits; ++d, binaryValue /= 10) {
        const unsigned shift = bitOffset + 4 * d;
        if (shift >= 32) break;
        bcd |= (binaryValue % 10) << shift;
    }
    return bcd;
}

}  // extern "C"

namespace {

// February shortened once the year is known.
unsigned gDaysPerMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void AdjustFebruaryToThisYear() {
    const time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) != nullptr && (local.tm_year + 1900) % 4 != 0) gDaysPerMonth[1] = 28;
}

void FormatIrigTime(unsigned dayOfYear, unsigned hours, unsigned minutes, unsigned seconds, unsigned microsecs,
                    char* out, size_t size) {
    AdjustFebruaryToThisYear();
    unsigned month = 0;
    unsigned day = dayOfYear;
    // The table has no thirteenth month.
    while (month < 11 && day > gDaysPerMonth[month]) day -= gDaysPerMonth[month++];
    snprintf(out, size, "%u %s %u:%02u:%02u.%06u", day, kMonthNames[month], hours, minutes, seconds, microsecs);
}

}  // namespace
