// Posting several sites at the same time. Each slot is a helper run with its
// own site definition, report pages, files directory and display, on a
// thread of its own; it takes the next row of the site list, posts it as a
// run of one site would, records a post in the site list and the journal
// at once (the server has it: it must not wait behind slower sites), saves
// the site's pages, and hands what it did to the run's own thread. There
// the site is counted, its Run log lines go out as one block, and its
// report pages join the report in the site list's order.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/TextFiles.h"
#include "run/SubmissionRun.h"

namespace kx {

namespace {

constexpr int kTransports = 3;

int IndexOf(Transport t) { return static_cast<int>(t); }

}  // namespace

// The Submit page's fields are shared by every slot: the current site lists
// the sites in flight, a lamp is lit while any slot is in its step, a status
// reads "Idle" only when no slot is in its step. Every call to the window's
// observer goes through here, one at a time.
class TSubmissionRun::SharedDisplay : public RunObserver {
public:
    SharedDisplay(RunObserver& out, int slots)
        : out_(out), inFlight_(static_cast<std::size_t>(slots)) {
        for (auto& t : busy_) t.assign(static_cast<std::size_t>(slots), false);
        for (auto& t : lit_) t.assign(static_cast<std::size_t>(slots), false);
        mailShown_.assign(static_cast<std::size_t>(slots), false);
    }

    // --- the run's own thread
    void OnPostingState(bool posting) override { Locked([&] { out_.OnPostingState(posting); }); }
    void OnLog(const std::string& line) override { Locked([&] { out_.OnLog(line); }); }
    void OnFtpTrace(const std::string& line) override { Locked([&] { out_.OnFtpTrace(line); }); }
    void OnFtpTraceCleared() override { Locked([&] { out_.OnFtpTraceCleared(); }); }
    void OnCurrentSite(const std::string& site) override { Locked([&] { out_.OnCurrentSite(site); }); }
    void OnStatus(Transport t, const std::string& text) override {
        Locked([&] { out_.OnStatus(t, text); });
    }
    void OnHttpBytes(std::uint64_t bytes) override { Locked([&] { out_.OnHttpBytes(bytes); }); }
    void OnIndicator(Transport t, bool lit, bool blinking) override {
        Locked([&] { out_.OnIndicator(t, lit, blinking); });
    }
    void OnCounters(int toPost, int processed) override {
        Locked([&] { out_.OnCounters(toPost, processed); });
    }
    void OnProgress(int position, int maximum) override {
        Locked([&] { out_.OnProgress(position, maximum); });
    }
    void OnMailProgress(int percent, bool visible) override {
        Locked([&] { out_.OnMailProgress(percent, visible); });
    }
    void OnSiteDone(const SiteProgress& progress) override { Locked([&] { out_.OnSiteDone(progress); }); }

    // --- a slot's thread
    void SlotSite(int slot, std::size_t row, const std::string& site) {
        std::lock_guard lock(m_);
        inFlight_[static_cast<std::size_t>(slot)] = {row, site};
        ShowInFlight();
    }
    void SlotLeft(int slot) {
        std::lock_guard lock(m_);
        inFlight_[static_cast<std::size_t>(slot)] = {};
        ShowInFlight();
    }
    void SlotStatus(int slot, Transport t, const std::string& text) {
        std::lock_guard lock(m_);
        auto& busy = busy_[IndexOf(t)];
        busy[static_cast<std::size_t>(slot)] = text != "Idle";
        // "Idle" only once no slot has anything to do in this step.
        if (text != "Idle" || std::find(busy.begin(), busy.end(), true) == busy.end())
            out_.OnStatus(t, text);
    }
    void SlotIndicator(int slot, Transport t, bool lit) {
        std::lock_guard lock(m_);
        auto& lamps = lit_[IndexOf(t)];
        const bool before = std::find(lamps.begin(), lamps.end(), true) != lamps.end();
        lamps[static_cast<std::size_t>(slot)] = lit;
        const bool now = std::find(lamps.begin(), lamps.end(), true) != lamps.end();
        if (now != before) out_.OnIndicator(t, now, now);
    }
    void SlotHttpBytes(std::uint64_t bytes) {
        std::lock_guard lock(m_);
        out_.OnHttpBytes(bytes);
    }
    void SlotMailProgress(int slot, int percent, bool visible) {
        std::lock_guard lock(m_);
        mailShown_[static_cast<std::size_t>(slot)] = visible;
        const bool any = std::find(mailShown_.begin(), mailShown_.end(), true) != mailShown_.end();
        if (visible || !any) out_.OnMailProgress(percent, visible);
    }

private:
    template <typename F>
    void Locked(F&& f) {
        std::lock_guard lock(m_);
        f();
    }
    // The sites in flight, in the site list's order.
    void ShowInFlight() {
        std::vector<std::pair<std::size_t, std::string>> sites;
        for (const auto& s : inFlight_)
            if (!s.second.empty()) sites.push_back(s);
        std::sort(sites.begin(), sites.end());
        std::string text;
        for (const auto& s : sites) text += (text.empty() ? "" : ", ") + s.second;
        out_.OnCurrentSite(text);
    }

    RunObserver& out_;
    std::mutex m_;
    std::vector<std::pair<std::size_t, std::string>> inFlight_;
    std::vector<bool> busy_[kTransports];
    std::vector<bool> lit_[kTransports];
    std::vector<bool> mailShown_;
};

// One slot: a helper run and the display it reports to. Its Run log lines
// are held until its site is done.
struct TSubmissionRun::Slot : RunObserver {
    Slot(TSubmissionRun& parent, SharedDisplay& display, int index, const std::string& filesDir)
        : display_(display),
          index_(index),
          engines_(parent.engines_.SitesDir(), parent.engines_.CategoriesDir(), &parent.gw_.Secrets()),
          reports_(parent.reports_.ForkForSite()),
          run(parent, engines_, reports_, *this, filesDir) {}

    void OnLog(const std::string& line) override { log.push_back(line); }
    // The trace is kept by the helper run and shown when the site is done.
    void OnCurrentSite(const std::string& site) override {
        if (site.empty()) display_.SlotLeft(index_);
        else display_.SlotSite(index_, static_cast<std::size_t>(run.currentSiteIndex_), site);
    }
    void OnStatus(Transport t, const std::string& text) override {
        display_.SlotStatus(index_, t, text);
    }
    void OnHttpBytes(std::uint64_t bytes) override { display_.SlotHttpBytes(bytes); }
    void OnIndicator(Transport t, bool lit, bool /*blinking*/) override {
        display_.SlotIndicator(index_, t, lit);
    }
    void OnMailProgress(int percent, bool visible) override {
        display_.SlotMailProgress(index_, percent, visible);
    }

    SharedDisplay& display_;
    int index_;
    TEngBuild engines_;
    TReportsFrm reports_;
    TSubmissionRun run;
    std::vector<std::string> log;
};

// What a slot hands to the run's thread for one row.
struct TSubmissionRun::SlotDone {
    std::size_t row = 0;
    SiteStart start = SiteStart::NotPosted;
    SitePosting posted;  // when started
    bool skipped = false;  // the user's Skip reached it
    double seconds = 0;    // from its start to its outcome kept
    SiteOutcome outcome;  // when started or failed to load
    Status stored;        // the journal's word on a post
    Status pageFailure;   // the first of its pages that could not be saved
    std::vector<std::string> log;
    std::vector<std::string> ftpTrace;
    TReportsFrm pages{"", ""};
};

struct TSubmissionRun::SlotQueue {
    std::mutex m;
    std::condition_variable ready;
    std::deque<SlotDone> done;
    int running = 0;
    std::atomic<std::size_t> nextRow{0};
    // Set once an outcome could not be kept: no further site is begun,
    // while those in flight finish (they are being received already).
    std::atomic<bool> noMoreSites{false};
};

TSubmissionRun::TSubmissionRun(TSubmissionRun& parent, TEngBuild& engines, TReportsFrm& reports,
                               RunObserver& observer, std::string filesDir)
    : gw_(parent.gw_),
      sites_(parent.sites_),
      engines_(engines),
      reports_(reports),
      settings_(parent.settings_),
      observer_(&observer),
      setup_(parent.setup_),
      filesDir_(std::move(filesDir)),
      parent_(&parent),
      limited_(parent.limited_),
      only_(parent.only_) {}

void TSubmissionRun::Skip() {
    skipRequested_ = true;
    std::lock_guard lock(slotsMutex_);
    for (TSubmissionRun* run : slotRuns_) run->skipRequested_ = true;
}

void TSubmissionRun::Cancel() {
    cancelRequested_ = true;
    std::lock_guard lock(slotsMutex_);
    for (TSubmissionRun* run : slotRuns_) run->cancelRequested_ = true;
}

void TSubmissionRun::RunSlot(Slot& slot, SlotQueue& queue) {
    TSubmissionRun& run = slot.run;
    const auto& rows = sites_.Rows();
    while (!run.cancelRequested_ && !queue.noMoreSites) {
        const std::size_t p = queue.nextRow.fetch_add(1);
        if (p >= rows.size()) break;
        SlotDone done;
        done.row = p;
        if (twinOf_[p] >= 0) {
            done.start = SiteStart::ListedTwice;
            std::lock_guard lock(queue.m);
            queue.done.push_back(std::move(done));
            queue.ready.notify_one();
            continue;
        }
        run.currentSiteIndex_ = static_cast<int>(p);
        // A Skip given between two sites is spent, as in a run of one at a time.
        run.skipRequested_ = false;
        run.ftpTrace_.clear();
        run.ResetDisplays();
        const auto began = std::chrono::steady_clock::now();
        done.start = run.StartSite(p);
        if (done.start == SiteStart::Ready) {
            done.posted = run.PostSite(p);
            done.skipped = run.skipRequested_ && !done.posted.nothing;
            if (done.skipped) run.AddLog("SKIPPED -> " + rows[p].site);
        }
        if (done.start == SiteStart::Ready && !done.posted.nothing) {
            // The outcome is on disk before the site's pages are written.
            if (done.posted.ok) {
                std::lock_guard lock(recordMutex_);
                done.stored = RecordPosted(p);
            }
            // No further site is begun once an outcome cannot be kept; the
            // sites in flight finish, and their outcomes go into the list
            // written whole at the end.
            if (!done.stored) queue.noMoreSites = true;
            run.pageFailure_ = Status::Ok();
            run.SaveSitePages(run.reports_, run.siteOutcome_);
            done.pageFailure = run.pageFailure_;
        }
        if (done.start == SiteStart::Ready || done.start == SiteStart::LoadFailed)
            done.outcome = std::move(run.siteOutcome_);
        done.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        run.ResetDisplays();
        slot.OnCurrentSite("");
        done.log = std::move(slot.log);
        slot.log.clear();
        done.ftpTrace = std::move(run.ftpTrace_);
        run.ftpTrace_.clear();
        done.pages.AdoptPages(run.reports_);
        std::lock_guard lock(queue.m);
        queue.done.push_back(std::move(done));
        queue.ready.notify_one();
    }
    std::lock_guard lock(queue.m);
    --queue.running;
    queue.ready.notify_one();
}

RunResult TSubmissionRun::PostSeveralAtOnce(RunResult result, int slots) {
    const std::string appName = gw_.Profiles().app.name;
    auto& rows = sites_.Rows();

    // Each slot zips and writes its temporary files in a directory of its own.
    std::vector<std::string> dirs;
    for (int k = 1; k <= slots; ++k) {
        const std::string dir = gw_.FilesDir + "slot" + std::to_string(k) + "/";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            AddLog("The folder " + dir + " cannot be made (" + ec.message() +
                   "); the sites are posted one at a time.");
            return PostOneAtATime(result);
        }
        dirs.push_back(dir);
    }
    const auto removeDirs = [&] {
        for (const auto& dir : dirs)
            if (Status st = RemoveDirTree(dir); !st) {
                problems_.push_back("The temporary folder " + dir + " cannot be removed: " + st.message);
                AddLog(problems_.back());
            }
    };

    // The list is written once before any site is posted, as in a run of one
    // at a time: the user's edits are kept, and a list that cannot be stored
    // stops the run before anything is sent.
    bool anyMarked = false;
    for (std::size_t p = 0; p < rows.size() && !anyMarked; ++p) anyMarked = Posts(p);
    if (anyMarked && !cancelRequested_) {
        Status st = sites_.SaveAppSiteList(appName);
        if (st) st = ReserveOutcomes();
        if (!st) {
            removeDirs();
            return EndOnStoreFailure(result, st);
        }
    }

    RunObserver* const own = observer_;
    SharedDisplay display(*own, slots);
    observer_ = &display;
    std::vector<std::unique_ptr<Slot>> pool;
    for (int k = 0; k < slots; ++k)
        pool.push_back(std::make_unique<Slot>(*this, display, k, dirs[static_cast<std::size_t>(k)]));
    {
        std::lock_guard lock(slotsMutex_);
        for (auto& slot : pool) {
            slot->run.skipRequested_ = false;
            slot->run.cancelRequested_ = cancelRequested_.load();
            slotRuns_.push_back(&slot->run);
        }
    }

    SlotQueue queue;
    queue.running = slots;
    std::vector<std::thread> threads;
    threads.reserve(pool.size());
    for (auto& slot : pool) threads.emplace_back([this, &slot, &queue] { RunSlot(*slot, queue); });

    // Pages wait here until every row before theirs is done.
    std::map<std::size_t, TReportsFrm> pages;
    std::size_t nextPages = 0;
    Status storeFailure = Status::Ok();
    for (;;) {
        SlotDone done;
        {
            std::unique_lock lock(queue.m);
            queue.ready.wait(lock, [&] { return !queue.done.empty() || queue.running == 0; });
            if (queue.done.empty()) break;
            done = std::move(queue.done.front());
            queue.done.pop_front();
        }
        for (const auto& line : done.log) AddLog(line);
        if (!done.ftpTrace.empty()) {
            ftpTrace_.clear();
            observer_->OnFtpTraceCleared();
            for (const auto& line : done.ftpTrace) AddFtpLog(line);
        }
        if (done.start == SiteStart::ListedTwice) SayListedTwice(done.row);
        if (done.start == SiteStart::LoadFailed ||
            (done.start == SiteStart::Ready && done.posted.nothing)) {
            FailSite();
        } else if (done.start == SiteStart::Ready) {
            CountOutcome(done.posted.ok);
            if (!done.pageFailure && pageFailure_) pageFailure_ = done.pageFailure;
            if (!done.posted.cut) SiteDone();
            if (!done.stored && storeFailure) storeFailure = done.stored;
        }
        if (done.start == SiteStart::Ready || done.start == SiteStart::LoadFailed) {
            done.outcome.posted = done.start == SiteStart::Ready && !done.posted.nothing && done.posted.ok;
            outcomes_.emplace_back(done.row, std::move(done.outcome));
            // In the order the sites finish: the place says how far the run is.
            SayFinished(outcomes_.back().second, done.skipped, done.posted.cut, done.seconds);
        }
        pages.emplace(done.row, std::move(done.pages));
        for (auto it = pages.find(nextPages); it != pages.end(); it = pages.find(++nextPages)) {
            reports_.AdoptPages(it->second);
            pages.erase(it);
        }
    }
    for (auto& t : threads) t.join();
    for (auto& [row, set] : pages) reports_.AdoptPages(set);
    {
        std::lock_guard lock(slotsMutex_);
        slotRuns_.clear();
    }
    pool.clear();
    observer_ = own;
    currentSiteIndex_ = -1;
    removeDirs();

    if (!storeFailure) return EndOnStoreFailure(result, storeFailure);
    // Cancelled with sites left over.
    if (cancelRequested_) return EndCancelledRun(result);
    return Finish(result);
}

}  // namespace kx
