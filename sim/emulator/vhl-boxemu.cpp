// Plays one remote box on 127.0.0.1 for demonstrations: prints its ports and
// serves until standard input closes or SIGTERM (or SIGINT) arrives.
#include "emulator/BoxCore.h"
#include "emulator/UdpFrontEnd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: vhl-boxemu [--port P] [--board-type T] [--module-type m:t]...\n"
                 "  --port P           data port P, interrupts on P + 1 (0, the default: any free pair)\n"
                 "  --board-type T     board type code (default 0x5508)\n"
                 "  --module-type m:t  module information word t (0 to 63) of position m (0 to 3)\n");
    std::exit(2);
}

unsigned long number(const char* text, unsigned long max, const char* end = "") {
    char* stop = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text, &stop, 0);
    if (errno != 0 || stop == text || std::strcmp(stop, end) != 0 || v > max) usage();
    return v;
}

// Blocks until standard input reaches its end or a stop signal comes.
void serveUntilStopped(int signals) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}};
    char buf[256];
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (fds[0].revents) {
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    vhlsim::CarrierDescription config = vhlsim::defaultBoxDescription();
    unsigned long port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (i + 1 >= argc) usage();
        const char* value = argv[++i];
        if (opt == "--port") {
            port = number(value, 0xFFFE);
        } else if (opt == "--board-type") {
            config.boardType = static_cast<uint16_t>(number(value, 0xFFFF));
        } else if (opt == "--module-type") {
            const char* colon = std::strchr(value, ':');
            if (!colon) usage();
            const std::string position(value, colon);
            const unsigned long m = number(position.c_str(), 3);
            config.moduleInfo[m] = static_cast<uint16_t>(number(colon + 1, 63));
        } else {
            usage();
        }
    }

    // Stop signals are taken from a descriptor, so block them in every thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) return 1;
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signals < 0) {
        std::perror("vhl-boxemu: signalfd");
        return 1;
    }

    try {
        vhlsim::BoxCore box(config);
        box.log().keepAtMost(0);  // nothing reads it here
        vhlsim::UdpFrontEnd udp(box);
        udp.start(static_cast<uint16_t>(port));
        std::printf("vhl-boxemu: data port %u, interrupt port %u\n", udp.dataPort(), udp.interruptPort());
        std::fflush(stdout);
        serveUntilStopped(signals);
        udp.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vhl-boxemu: %s\n", e.what());
        return 1;
    }
    ::close(signals);
    return 0;
}
