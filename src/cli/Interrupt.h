// Ctrl-C (SIGINT) and SIGTERM while a command works: the first signal asks
// the work to stop as the Cancel button does, so the command still ends in
// order (a run writes its report set and summary); a second one ends the
// program at once.
#pragma once

#include <functional>
#include <thread>

namespace kxcli {

class InterruptGuard {
public:
    // Takes SIGINT and SIGTERM until the guard ends. `onInterrupt` is called
    // once, at the first signal, on a thread of the guard's own (never in
    // the signal handler), so it may take locks.
    explicit InterruptGuard(std::function<void()> onInterrupt);
    // Gives the signals their former handlers back.
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // The signal that came (SIGINT or SIGTERM), or 0.
    int Signal() const;
    // The command's exit status: 128 + the signal when one came (130 for
    // SIGINT, 143 for SIGTERM), else `rc`.
    int ExitCode(int rc) const;

private:
    std::function<void()> onInterrupt_;
    std::thread watcher_;
    bool installed_ = false;
};

}  // namespace kxcli
