// What a submission run shows while it goes: every display field of the
// Submit page. The run calls these from the thread it runs on; a window
// turns them into updates of its own thread.
#pragma once

#include <cstdint>
#include <string>

namespace kx {

enum class Transport { Http, Ftp, Mail };

// A site the run is done with, told as it finishes: with several sites at
// once the sites finish in their own order, which `place` counts.
struct SiteProgress {
    enum class Result { Posted, Failed, Skipped, Cancelled };
    std::string site;
    int place = 0;  // the sites finished so far, this one included
    int total = 0;  // the sites the run counted to post
    Result result = Result::Failed;
    std::string reason;   // Failed: why, as the Run log said it
    double seconds = 0;   // from the site's start to its outcome kept
};

// "[12/200] Site: posted in 0.4 s", "... failed in 1.2 s: reason", "...
// skipped after 0.3 s", "... cancelled after 0.3 s".
std::string SiteProgressLine(const SiteProgress& progress);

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
    // A site finished; the Run log lines of the site came before it.
    virtual void OnSiteDone(const SiteProgress& /*progress*/) {}
};

}  // namespace kx
