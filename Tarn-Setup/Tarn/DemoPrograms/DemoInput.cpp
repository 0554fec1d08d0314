/*
 * Turns scanf results into a yes or no, ending the program on end of input, and fetches library
 * error texts into one shared static buffer.
 */
#include "DemoInput.h"

#include "cmdFunctions.h"
#include "tarn_errors.h"

#include <cstdio>
#include <cstdlib>

bool ReadAnswer(const char* format, void* value) {
    switch (TakeAnswer(std::scanf(format, value))) {
    case Answer::End:
        std::exit(1);
    case Answer::Value:
        return true;
    case Answer::NoMatch:
        break;
    }
    return false;
}

const char* ErrorText(int code) {
    static char errstr[255];
    Get_Error_String_Tarn(code, sizeof errstr, errstr);
    return errstr;
}
