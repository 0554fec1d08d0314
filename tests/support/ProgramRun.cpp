/*
 * Runs a program in a child process and collects what it prints, either over pipes until it ends
 * or on a pseudo-terminal where the caller can type, send signals and wait for text. Both ways
 * prepare a Launch before fork, and the parent then reads a close-on-exec pipe to learn whether
 * exec worked. PtyProgram gathers terminal output in one growing buffer, filled whenever Expect or
 * Wait runs. Once the child has been reaped, its stored status keeps later calls from touching a
 * process number that may belong to another process.
 */
#include "ProgramRun.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vhltest {

namespace {

using Clock = std::chrono::steady_clock;

// In the child: a start that failed tells the parent its errno.
[[noreturn]] void FailStart(int errorPipe) {
    // errno is copied first because write may change it. Leaving through _exit skips the exit
    // handlers and stdio buffers inherited from the parent.
    int e = errno;
    (void)!::write(errorPipe, &e, sizeof e);
    ::_exit(127);
}

// The file to exec: a name without '/' looked up on PATH, as execvpe would.
// execvpe itself is not used: it hands a file the kernel cannot run
// (ENOEXEC) to /bin/sh, so a failed start would look like a shell's error.
std::string Resolve(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    // This is the parent's PATH; a PATH given in setEnv reaches the child's environment but does
    // not steer this lookup.
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    // An empty entry means the current directory. With "/a:" the first pass tries "/a" and sets
    // start to 3, which equals the size, so the <= allows one more pass for the empty entry after
    // the colon.
    for (size_t start = 0; start <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return name;
}

// Everything the child needs, built before fork: after it only
// async-signal-safe calls are made.
class Launch {
public:
    explicit Launch(const Program& p) : program_(p), file_(Resolve(p.path)) {
        strings_.push_back(p.path);
        for (const std::string& a : p.args) strings_.push_back(a);
        // Marks the border in strings_: for "sh" with two arguments argc_ is 3, entries 0 to 2 go
        // to argv_ and the rest to envp_.
        argc_ = strings_.size();
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            // Inherited values that setEnv replaces are left out so that no name appears twice. A
            // name in both setEnv and unsetEnv ends up set.
            if (p.setEnv.count(name) != 0 || Unset(name)) continue;
            strings_.push_back(entry);
        }
        for (const auto& [name, value] : p.setEnv) strings_.push_back(name + "=" + value);
        // Pointers are taken only after the last push_back, because growth of the vector can move
        // the strings and their characters.
        for (size_t i = 0; i < strings_.size(); ++i) {
            (i < argc_ ? argv_ : envp_).push_back(strings_[i].data());
        }
        argv_.push_back(nullptr);
        envp_.push_back(nullptr);
    }

    // In the child: standard streams already in place.
    [[noreturn]] void Exec(int errorPipe) {
        ::execve(file_.c_str(), argv_.data(), envp_.data());
        // Reached only when execve has failed, as it does not return on success.
        FailStart(errorPipe);
    }

    const char* StdinPath(const char* fallback) const {
        return program_.stdinFile.empty() ? fallback : program_.stdinFile.c_str();
    }

private:
    bool Unset(const std::string& name) const {
        for (const std::string& u : program_.unsetEnv)
            if (u == name) return true;
        return false;
    }

    // Held by reference, so the Program must outlive the Launch.
    const Program& program_;
    std::string file_;
    std::vector<std::string> strings_;
    size_t argc_ = 0;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

// The errno a failed exec reported through the pipe, 0 when exec succeeded.
int ExecResult(int errorPipe) {
    // A successful exec closes the child's write end and read returns 0, which counts as no error.
    // The parent must have closed its own write end first, or read would wait forever.
    int e = 0;
    ssize_t n;
    do {
        n = ::read(errorPipe, &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    ::close(errorPipe);
    return n == static_cast<ssize_t>(sizeof e) ? e : 0;
}

// Follows the shell's convention: an exit code is passed on, and death by SIGINT (2) gives 130.
int ShellStatus(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return kStillRunning;
}

// Reads until nothing is left, so fd must be non-blocking; otherwise the loop would wait for the
// end of the stream.
void Append(int fd, std::string& to) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) to.append(buf, static_cast<size_t>(n));
}

// Fractions of a millisecond are cut off, so less than 1 ms left already counts as expired.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

void KillAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int raw;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

Finished RunWithoutTerminal(const Program& program, milliseconds timeout) {
    Finished result;
    Launch launch(program);
    int out[2], err[2], errorPipe[2];
    // Without O_CLOEXEC the started program would keep the error pipe open and hide a successful
    // exec. The copies dup2 makes do not inherit the flag, so streams 0 to 2 survive.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(errorPipe, O_CLOEXEC) != 0) {
        result.execError = errno;
        return result;
    }
    const char* stdinPath = launch.StdinPath("/dev/null");
    pid_t pid = ::fork();
    // The new session has no controlling terminal, so the program cannot reach one through
    // /dev/tty.
    if (pid == 0) {
        ::setsid();
        int in = ::open(stdinPath, O_RDONLY | O_CLOEXEC);
        if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) FailStart(errorPipe[1]);
        launch.Exec(errorPipe[1]);
    }
    ::close(out[1]);
    ::close(err[1]);
    ::close(errorPipe[1]);
    if (pid < 0) {
        result.execError = errno;
        ::close(out[0]);
        ::close(err[0]);
        ::close(errorPipe[0]);
        return result;
    }
    result.execError = ExecResult(errorPipe[0]);

    // The time runs from the finished exec and covers both reading the output and waiting for the
    // exit.
    const auto deadline = Clock::now() + timeout;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0 && MsLeft(deadline) > 0) {
        if (::poll(fds, 2, MsLeft(deadline)) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the finished stream can keep its slot.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& p : fds)
        if (p.fd >= 0) ::close(p.fd);

    // Closed output does not mean the program has ended, so the exit is awaited separately. Even
    // with no time left, one check is made before the kill.
    for (;;) {
        int raw = 0;
        if (::waitpid(pid, &raw, WNOHANG) == pid) {
            result.status = ShellStatus(raw);
            return result;
        }
        if (MsLeft(deadline) == 0) break;
        std::this_thread::sleep_for(milliseconds(5));
    }
    KillAndReap(pid);
    return result;
}

PtyProgram::PtyProgram(const Program& program) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0 ||
        (slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
        execError_ = errno;
        return;
    }
    ::tcgetattr(slave_, &initial_);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

    Launch launch(program);
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        execError_ = errno;
        return;
    }
    const char* stdinPath = launch.StdinPath(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        // With a stdin file the answers come from it, while the terminal still serves the output
        // and keys read through /dev/tty.
        int in = stdinPath != nullptr ? ::open(stdinPath, O_RDONLY | O_CLOEXEC) : slave_;
        // setsid has to come first: only a session leader can take the slave as its controlling
        // terminal.
        if (::setsid() < 0 || ::ioctl(slave_, TIOCSCTTY, 0) != 0 || in < 0 || ::dup2(in, 0) < 0 ||
            ::dup2(slave_, 1) < 0 || ::dup2(slave_, 2) < 0)
            FailStart(errorPipe[1]);
        launch.Exec(errorPipe[1]);
    }
    ::close(errorPipe[1]);
    if (pid_ < 0) {
        execError_ = errno;
        ::close(errorPipe[0]);
        return;
    }
    execError_ = ExecResult(errorPipe[0]);
}

PtyProgram::~PtyProgram() {
    // A child already reaped is left alone, and one still running is not left behind.
    if (pid_ > 0 && status_ == kStillRunning) KillAndReap(pid_);
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

bool PtyProgram::Signal(int signal) {
    return pid_ > 0 && status_ == kStillRunning && ::kill(pid_, signal) == 0;
}

bool PtyProgram::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // The master is non-blocking, so a full terminal gives EAGAIN and the write is tried
        // again; a partial write moves done forward.
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
        if (n > 0) done += static_cast<size_t>(n);
    }
    return true;
}

void PtyProgram::Drain(milliseconds wait) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) > 0) Append(master_, output_);
}

bool PtyProgram::Expect(const std::string& text, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The search covers all output since the start, so text seen earlier matches at once.
        // Reading before the deadline check gives even a zero timeout one look.
        Append(master_, output_);
        if (output_.find(text) != std::string::npos) return true;
        if (MsLeft(deadline) == 0) return false;
        Drain(milliseconds(std::min(MsLeft(deadline), 20)));
    }
}

int PtyProgram::Wait(milliseconds timeout) {
    if (pid_ <= 0 || status_ != kStillRunning) return status_;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int raw = 0;
        pid_t done = ::waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            status_ = ShellStatus(raw);
            // Output can remain in the terminal after the exit, so it is fetched before returning.
            Append(master_, output_);
            return status_;
        }
        if (MsLeft(deadline) == 0) return kStillRunning;
        // Reading while waiting keeps the child from blocking on a full terminal.
        Drain(milliseconds(10));
    }
}

// Asks the slave, which the parent keeps open, so the settings can still be read after the program
// has ended.
termios PtyProgram::Settings() const {
    termios now{};
    ::tcgetattr(slave_, &now);
    return now;
}

// Compared field by field, since a memcmp of the whole struct would include padding bytes.
bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace vhltest
