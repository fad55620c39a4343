#include "cli/Interrupt.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

namespace kxcli {

namespace {

// What the handler may touch: a lock-free atomic and a pipe's write end.
std::atomic<int> gSignal{0};
int gPipe[2] = {-1, -1};
struct sigaction gOldInt{}, gOldTerm{};

static_assert(std::atomic<int>::is_always_lock_free, "the signal flag must be lock-free");

constexpr char kWake = 'S';  // a signal came
constexpr char kQuit = 'Q';  // the guard ends

extern "C" void OnSignal(int sig) {
    const int savedErrno = errno;
    int none = 0;
    // The second signal: the user wants out now, not in order.
    if (!gSignal.compare_exchange_strong(none, sig)) ::_exit(128 + sig);
    const char wake = kWake;
    // The pipe never fills: one byte per guard at most.
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &wake, 1);
    errno = savedErrno;
}

}  // namespace

InterruptGuard::InterruptGuard(std::function<void()> onInterrupt) : onInterrupt_(std::move(onInterrupt)) {
    gSignal = 0;
    if (::pipe2(gPipe, O_CLOEXEC) != 0) {
        // Without the pipe the signals keep their default: they end the
        // program as before. Said, since a Ctrl-C will then lose the report.
        std::cerr << "kestrix-cli: Ctrl-C cannot be caught (no pipe); it will end the program at once\n";
        return;
    }
    ::fcntl(gPipe[1], F_SETFL, O_NONBLOCK);
    watcher_ = std::thread([this] {
        for (;;) {
            char c = 0;
            const ssize_t n = ::read(gPipe[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == kQuit) return;
            const int sig = gSignal.load();
            std::cerr << "kestrix-cli: " << (sig == SIGTERM ? "SIGTERM" : "interrupted")
                      << ": cancelling; a second signal ends at once" << std::endl;
            if (onInterrupt_) onInterrupt_();
        }
    });
    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // The other threads' blocking calls go on; the work stops through its
    // cancel flag.
    sa.sa_flags = SA_RESTART;
    installed_ = ::sigaction(SIGINT, &sa, &gOldInt) == 0 && ::sigaction(SIGTERM, &sa, &gOldTerm) == 0;
    if (!installed_) std::cerr << "kestrix-cli: Ctrl-C cannot be caught; it will end the program at once\n";
}

InterruptGuard::~InterruptGuard() {
    if (installed_) {
        ::sigaction(SIGINT, &gOldInt, nullptr);
        ::sigaction(SIGTERM, &gOldTerm, nullptr);
    }
    if (watcher_.joinable()) {
        const char quit = kQuit;
        // Blocking is not wanted here either: the watcher is reading.
        while (::write(gPipe[1], &quit, 1) < 0 && errno == EINTR) {
        }
        watcher_.join();
    }
    for (int& fd : gPipe)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}

int InterruptGuard::Signal() const { return gSignal.load(); }

int InterruptGuard::ExitCode(int rc) const {
    const int sig = Signal();
    return sig != 0 ? 128 + sig : rc;
}

}  // namespace kxcli
