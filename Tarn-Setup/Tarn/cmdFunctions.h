// Input helpers of the demonstration programs. A program runs either
// interactively, reading every value from the keyboard after a prompt, or
// from its command line, where every value is preset from the arguments and
// each prompt is answered by echoing the preset as if it had been typed. The
// mode is the integer isCmd, which each program defines and sets itself.
// Also here: the comparison of two IRIG time texts as the discrete library
// prints them, and Print, which writes a line to a report file or, on the
// command line, to standard output.
#ifndef VHL_CMD_FUNCTIONS_H
#define VHL_CMD_FUNCTIONS_H

#include <cstddef>
#include <cstdio>

// 0: interactive; any other value: command-line mode. Defined by each program.
extern int isCmd;

// Each Read helper takes the caller's variable, which holds the preset in
// command-line mode and receives the answer in interactive mode. Command-line
// mode prints the preset in the helper's format and a newline and returns 1.
// Interactive mode reads with scanf in the same format and returns its result:
// 1 when a value was read, 0 when the input did not match (the variable is
// unchanged), EOF at end of input, so that a prompt loop can end.
//   ReadString " %s" (at most 149 characters echoed, at most size - 1 read),
//   ReadChar " %c", ReadInt "%d", ReadUInt "%u", ReadULong "%lu",
//   ReadXULong "%lx", ReadFloat "%f".
int ReadString(char* text, std::size_t size);
int ReadString(unsigned char* text, std::size_t size);
template <std::size_t N>
int ReadString(char (&text)[N]) {
    return ReadString(text, N);
}
template <std::size_t N>
int ReadString(unsigned char (&text)[N]) {
    return ReadString(text, N);
}
int ReadChar(char* value);
int ReadInt(int* value);
int ReadUInt(unsigned int* value);
int ReadULong(unsigned long* value);
int ReadXULong(unsigned long* value);
int ReadFloat(float* value);

// What a Read helper's (or scanf's) result means to a prompt loop: a value;
// an answer that did not match, thrown away to the end of its line so the
// loop asks again instead of reading it for ever; or the end of input, said
// on standard output as "End of input.".
enum class Answer { Value, NoMatch, End };
inline Answer TakeAnswer(int readResult) {
    if (readResult == EOF) {
        std::printf("\nEnd of input.\n");
        return Answer::End;
    }
    if (readResult == 1) return Answer::Value;
    for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
    }
    return Answer::NoMatch;
}

// Interactive: waits for one key (_getch) and returns its code. Command line:
// prints a newline and returns 0.
int ReadKey();

// Month number 1 to 12 of a three-letter abbreviation in either case, from no
// more letters than it needs; 0 for any other text.
int monToInt(const char* text);

// 1 when time stamp a ("27 Apr 14:42:02.000000", day and hour of one or two
// digits) is later than or equal to b, else 0. There is no year.
int isBigger(const char* a, const char* b);

// Formats into 256 bytes (longer output is cut to 255 characters) and writes
// that to the file, or on the command line to standard output instead.
// Returns what the write returned.
int Print(FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));

#endif
