// Plays one remote box on 127.0.0.1 for demonstrations, with the modules and
// wiring its options describe: prints its ports and serves until standard
// input closes or SIGTERM (or SIGINT) arrives. With --log it then writes
// every message it received and sent, for checks of data no program prints.
#include "emulator/BoxRig.h"
#include "emulator/UdpFrontEnd.h"
#include "FileNoFollow.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Does not return: the process ends with status 2, which is why the checks in main carry on
// without an else after calling it. An empty reason prints the synopsis alone.
void usage(const std::string& why = "") {
    if (!why.empty()) std::fprintf(stderr, "vhl-boxemu: %s\n", why.c_str());
    std::fprintf(stderr,
                 "usage: vhl-boxemu [--port P] [--log FILE] [--silence-after N] [--board-type T] [--module P:KIND]...\n"
                 "                  [--module-type P:T]... [--irig WHAT]... [--wire429 P.C:Q.D[/S]]... [--wire-discrete P.O:Q.I]...\n"
                 "                  [box and discrete settings]\n"
                 "  --port P                data port P, interrupts on P + 1 (0, the default: any free pair)\n"
                 "  --log FILE              at the end, every message: one line each, 'in' or 'out',\n"
                 "                          'data' or 'interrupt', then its bytes in hexadecimal\n"
                 "  --silence-after N       the box stops answering: after N replies on the data channel\n"
                 "                          every further data reply is dropped\n"
                 "  --board-type T          board type code (default 0x5508)\n"
                 "  --module P:KIND         429, discrete or empty (the default) at position P (0 to 3)\n"
                 "  --module-type P:T       module information word T (0 to 63) of position P\n"
                 "  --irig generator|loopback  an IRIG-B generator; its output cabled to the receiver\n"
                 "  --wire429 P.C:Q.D[/S]   429 transmit channel C of position P feeds receive channel D of Q\n"
                 "                          (with /S every word arrives with entry status S)\n"
                 "  --wire-discrete P.O:Q.I discrete output O of position P drives input I of Q\n"
                 "  --serial N, --mac A:B:C:D:E:F, --ip A.B.C.D   the box's identity\n"
                 "  --discrete-hwrev P:R, --discrete-features P:F, --discrete-hmd-id P:W\n"
                 "                          identity words of the discrete module at P\n"
                 "  --discrete-fixed P:CODES fixed-direction code per channel from 0 (0 off, 1 in, 2 out, 3 free)\n"
                 "  --discrete-drive P:M    output levels after a reset (bit n: channel n)\n"
                 "  --discrete-irig P:S     IRIG signal present, or frozen (present, time standing still)\n");
    std::exit(2);
}

// Blocks until standard input reaches its end or a stop signal comes.
void serveUntilStopped(int signals) {
    // The wait has no timeout. The signal descriptor is polled but not read, because its becoming
    // ready is all the message that is needed.
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}};
    char buf[256];
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            // A signal outside the blocked set can interrupt the wait, which then starts again;
            // any other poll failure ends serving just as a stop would.
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (fds[0].revents) {
            // The bytes are thrown away, yet they have to be read: poll would otherwise report the
            // same waiting input at once, over and over. A result of 0 is the end of input, while
            // EINTR and EAGAIN mean nothing has ended.
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
        }
    }
}

// Writes one line per entry in log order, the bytes run together: 0x01 0xA4 received on the data
// channel gives "in data 01a4". A false result leaves errno for the perror in main.
bool writeLog(const vhlsim::MessageLog& log, const std::string& path) {
    FILE* f = FopenNoFollow(path.c_str(), "w");
    if (!f) return false;
    for (const vhlsim::LogEntry& e : log.entries()) {
        std::fprintf(f, "%s %s ", e.direction == vhlsim::Direction::In ? "in" : "out",
                     e.channel == vhlsim::Channel::Data ? "data" : "interrupt");
        for (uint8_t b : e.bytes) std::fprintf(f, "%02x", b);
        std::fputc('\n', f);
    }
    // fclose writes out what is still buffered, so a failure at that point also has to count as a
    // failed log.
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    vhlsim::BoxRigDescription description;
    unsigned long port = 0;
    std::string logPath;
    // Optional, because 0 is a real setting: it injects the fault with no replies allowed first,
    // whereas leaving the option out injects none.
    std::optional<unsigned> silenceAfter;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        // Each option takes exactly one value, and the next argument is consumed whatever it looks
        // like, so "--log --port" names a log file "--port".
        if (i + 1 >= argc) usage("option " + opt + " wants a value");
        const std::string value = argv[++i];
        std::string why;
        if (opt == "--port") {
            char* stop = nullptr;
            // strtoul reports overflow through errno, so an old value must be cleared first. Base
            // 0 also takes hexadecimal and octal: 0x1F90 is port 8080. The empty string needs its
            // own test because it would parse as 0, and the limit is 65534 so that the interrupt
            // port P + 1 still fits in 16 bits.
            errno = 0;
            port = std::strtoul(value.c_str(), &stop, 0);
            if (errno != 0 || *stop != '\0' || value.empty() || port > 0xFFFE) usage("port 0 to 65534");
        } else if (opt == "--log") {
            logPath = value;
        } else if (opt == "--silence-after") {
            unsigned long replies = 0;
            if (!vhlsim::ParseNumber(value, UINT_MAX, replies)) usage("silence after 0 to 4294967295 replies");
            silenceAfter = static_cast<unsigned>(replies);
        } else if (!vhlsim::ParseBoxRigOption(opt, value, description, why)) {
            usage(why);
        }
    }

    // Stop signals are taken from a descriptor, so block them in every thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // A new thread inherits the mask of its creator, so this must come before the rig and the
    // front end exist. A thread with SIGTERM unblocked could take its default action and end the
    // process before the log is written.
    if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) return 1;
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signals < 0) {
        std::perror("vhl-boxemu: signalfd");
        return 1;
    }

    try {
        vhlsim::BoxRig rig(description);
        vhlsim::BoxCore& box = rig.core();
        if (logPath.empty()) box.log().keepAtMost(0);  // nobody reads it
        // Injected before the front end starts, so that the count begins with the first data
        // reply.
        if (silenceAfter) box.faults().inject(vhlsim::Fault::silence().after(*silenceAfter).on(vhlsim::Channel::Data));
        // Declared after the rig and therefore destroyed before it, also when an exception leaves
        // the block, so the core it was built on outlives it.
        vhlsim::UdpFrontEnd udp(box);
        udp.start(static_cast<uint16_t>(port));
        // The ports come from the front end and not from the option, since with port 0 the real
        // pair is known only after start.
        std::printf("vhl-boxemu: data port %u, interrupt port %u\n", udp.dataPort(), udp.interruptPort());
        // Output to a pipe is buffered in full, so without the flush a program that starts this
        // one and waits for the port line would not see it.
        std::fflush(stdout);
        serveUntilStopped(signals);
        udp.stop();
        if (!logPath.empty() && !writeLog(box.log(), logPath)) {
            std::perror(("vhl-boxemu: " + logPath).c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vhl-boxemu: %s\n", e.what());
        return 1;
    }
    ::close(signals);
    return 0;
}
