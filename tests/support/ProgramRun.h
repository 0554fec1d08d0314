// Running the system's programs end to end as a user would: on the slave side
// of a pseudo-terminal that is their controlling terminal (keys written to
// the master, output read from it, terminal settings readable before and
// after), or with no terminal at all (a new session, standard input from a
// file or /dev/null, standard output and error captured).
#ifndef VHL_PROGRAM_RUN_H
#define VHL_PROGRAM_RUN_H

#include <termios.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vhltest {

using std::chrono::milliseconds;

struct Program {
    Program() = default;
    Program(std::string programPath, std::vector<std::string> arguments = {})
        : path(std::move(programPath)), args(std::move(arguments)) {}

    std::string path;  // searched on PATH when it holds no '/'
    std::vector<std::string> args;
    std::map<std::string, std::string> setEnv;  // on top of this process's environment
    std::vector<std::string> unsetEnv;
    std::string stdinFile;  // "" means the terminal, or /dev/null without one
};

// Exit status as a shell shows it: 0 to 255, 128 + signal for a killed
// program, kStillRunning when it did not end within the time-out.
constexpr int kStillRunning = -1;

struct Finished {
    int status = kStillRunning;
    int execError = 0;  // errno of a failed start: the program never ran
    std::string out;
    std::string err;
};

// In a new session without a controlling terminal; killed after the time-out.
Finished RunWithoutTerminal(const Program& program, milliseconds timeout);

// A program whose controlling terminal is a fresh pseudo-terminal; its
// standard output and error go to the terminal, its standard input too unless
// Program::stdinFile names a file. The destructor kills it if still running.
class PtyProgram {
public:
    explicit PtyProgram(const Program& program);
    ~PtyProgram();
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    bool Started() const { return pid_ > 0 && execError_ == 0; }
    int ExecError() const { return execError_; }

    // Bytes as typed on the keyboard.
    bool Send(const std::string& bytes);
    // A signal to the program, as kill(1) sends it.
    bool Signal(int signal);
    // Reads the terminal until its output so far contains the text.
    bool Expect(const std::string& text, milliseconds timeout);
    // Everything the program wrote to the terminal so far, echoed keys included.
    const std::string& Output() const { return output_; }
    // The exit status (see Finished::status); output keeps being read meanwhile.
    int Wait(milliseconds timeout);

    termios SettingsAtStart() const { return initial_; }
    termios Settings() const;

private:
    void Drain(milliseconds wait);

    int master_ = -1;
    int slave_ = -1;  // kept open so that the settings outlive the program
    pid_t pid_ = -1;
    int execError_ = 0;
    int status_ = kStillRunning;
    termios initial_{};
    std::string output_;
};

bool SameSettings(const termios& a, const termios& b);

}  // namespace vhltest

#endif
