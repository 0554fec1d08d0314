// What the carrier demonstration programs share when they talk to the user:
// answers typed, read with scanf (end of input ends the program with status
// 1, so a prompt loop never spins on a closed standard input; an answer that
// does not match is thrown away to the end of its line), and library error
// texts.
#ifndef VHL_DEMO_INPUT_H
#define VHL_DEMO_INPUT_H

// True when a value was read; false when the answer did not match.
bool ReadAnswer(const char* format, void* value);
// The carrier library's text of a code; valid until the next call.
const char* ErrorText(int code);

#endif
