// Console helpers on Linux.
#include "console_utils.h"

#include <unistd.h>

void Sleep(unsigned milliseconds) {
    usleep(static_cast<useconds_t>(milliseconds) * 1000u);
}
