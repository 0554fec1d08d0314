#include "DemoInput.h"

#include <cstdio>
#include <cstdlib>

bool ReadAnswer(const char* format, void* value) {
    const int rc = std::scanf(format, value);
    if (rc == EOF) {
        std::printf("\nEnd of input.\n");
        std::exit(1);
    }
    if (rc == 1) return true;
    for (int c = std::getchar(); c != '\n'; c = std::getchar())
        if (c == EOF) break;
    return false;
}
