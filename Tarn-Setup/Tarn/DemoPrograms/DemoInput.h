// Answers typed by the user of the carrier demonstration programs, read with
// scanf. End of input ends the program with status 1, so a prompt loop never
// spins on a closed standard input; an answer that does not match is thrown
// away to the end of its line.
#ifndef VHL_DEMO_INPUT_H
#define VHL_DEMO_INPUT_H

// True when a value was read; false when the answer did not match.
bool ReadAnswer(const char* format, void* value);

#endif
