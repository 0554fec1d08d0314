// The text of an IRIG time as the discrete and the 429 libraries print it:
// "day Mon h:mm:ss.uuuuuu", the day of the year turned into a day of the
// month (February as long as in this year; days past December stay in
// December). Internal to the two libraries.
#ifndef VHL_IRIG_TEXT_H
#define VHL_IRIG_TEXT_H

#include <cstddef>

// Writes at most `size` bytes, the text and its NUL.
void FormatIrigTime(unsigned dayOfYear, unsigned hours, unsigned minutes, unsigned seconds, unsigned microsecs,
                    char* out, size_t size);

#endif
