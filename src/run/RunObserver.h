// What a submission run shows while it goes: every display field of the
// Submit page. The run calls these from the thread it runs on; a window
// turns them into updates of its own thread.
#pragma once

#include <cstdint>
#include <string>

namespace kx {

enum class Transport { Http, Ftp, Mail };

class RunObserver {
public:
    virtual ~RunObserver() = default;

    virtual void OnPostingState(bool /*posting*/) {}
    // A line added to the Run log.
    virtual void OnLog(const std::string& /*line*/) {}
    // A line added to the FTP trace, and the trace emptied.
    virtual void OnFtpTrace(const std::string& /*line*/) {}
    virtual void OnFtpTraceCleared() {}
    // The site being posted; empty outside a run.
    virtual void OnCurrentSite(const std::string& /*site*/) {}
    // A transport's status text ("Idle" when it has nothing to do).
    virtual void OnStatus(Transport, const std::string& /*text*/) {}
    virtual void OnHttpBytes(std::uint64_t /*bytes*/) {}
    // A transport's indicator: lit or dark, blinking or still.
    virtual void OnIndicator(Transport, bool /*lit*/, bool /*blinking*/) {}
    // Sites still to post and sites processed.
    virtual void OnCounters(int /*toPost*/, int /*processed*/) {}
    // The run's progress bar.
    virtual void OnProgress(int /*position*/, int /*maximum*/) {}
    // The mail's progress bar, shown only while a mail is sent.
    virtual void OnMailProgress(int /*percent*/, bool /*visible*/) {}
};

}  // namespace kx
