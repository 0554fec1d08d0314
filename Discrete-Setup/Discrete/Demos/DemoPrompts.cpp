/*
 * Asks for one number through ReadInt and TakeAnswer, looping until there is a value or the input
 * ends; isCmd suppresses the prompt.
 */
#include "DemoPrompts.h"

#include "DiscreteDemo.h"
#include "cmdFunctions.h"

#include <cstdio>

bool AskInt(const char* prompt, int* value) {
    for (;;) {
        if (!isCmd) {
            std::printf("%s", prompt);
            std::fflush(stdout);
        }
        switch (TakeAnswer(ReadInt(value))) {
        case Answer::Value: return true;
        case Answer::End: return false;
        case Answer::NoMatch: break;
        }
    }
}
