// The program's clock and the user's date and time formats.

#include "platform/Clock.h"

#include <algorithm>
#include <langinfo.h>
#include <locale.h>
#include <mutex>
#include <vector>

namespace kx {

namespace {

struct Formats {
    std::string shortDate;
    std::string longTime;
};

// The user's LC_TIME formats, read once. A private locale object is used so
// that the process-wide locale (which changes how numbers and dates are
// parsed elsewhere) is left alone.
const Formats& UserFormats() {
    static const Formats formats = [] {
        Formats f{"%m/%d/%Y", "%H:%M:%S"};
        locale_t loc = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
        if (loc == static_cast<locale_t>(0)) return f;
        const std::string date = ::nl_langinfo_l(D_FMT, loc);
        const std::string time = ::nl_langinfo_l(T_FMT, loc);
        ::freelocale(loc);
        // The C locale's two-digit year is not what a user expects to see.
        if (date.empty() || time.empty() || date == "%m/%d/%y") return f;
        return Formats{date, time};
    }();
    return formats;
}

std::mutex& ClockMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<Clock>& SystemClock() {
    static std::shared_ptr<Clock> clock = std::make_shared<Clock>();
    return clock;
}

std::shared_ptr<Clock>& CurrentClock() {
    static std::shared_ptr<Clock> clock = SystemClock();
    return clock;
}

// Clocks that were replaced stay alive: TheClock() hands out references
// that a caller may still be holding.
std::vector<std::shared_ptr<Clock>>& RetiredClocks() {
    static std::vector<std::shared_ptr<Clock>> retired;
    return retired;
}

}  // namespace

Clock::TimePoint Clock::Now() const { return std::chrono::system_clock::now(); }

// The cached strings are only filled by SetFormats; reading the locale's
// formats through a static keeps these const calls free of data races.
std::string Clock::ShortDateFormat() const {
    return shortDate_.empty() ? UserFormats().shortDate : shortDate_;
}

std::string Clock::LongTimeFormat() const {
    return longTime_.empty() ? UserFormats().longTime : longTime_;
}

void Clock::SetFormats(std::string shortDate, std::string longTime) {
    shortDate_ = std::move(shortDate);
    longTime_ = std::move(longTime);
}

std::string Clock::FormatShortDate(TimePoint t) const { return Format(t, ShortDateFormat()); }

std::string Clock::FormatLongTime(TimePoint t) const { return Format(t, LongTimeFormat()); }

std::string Clock::Format(TimePoint t, const std::string& pattern) const {
    const std::tm tm = LocalTime(t);
    // A trailing blank tells an empty result apart from a too small buffer.
    const std::string fmt = pattern + " ";
    std::string buf(fmt.size() * 4 + 64, '\0');
    for (;;) {
        const std::size_t n = std::strftime(buf.data(), buf.size(), fmt.c_str(), &tm);
        if (n > 0) {
            buf.resize(n - 1);
            return buf;
        }
        if (buf.size() > 65536) return std::string();
        buf.resize(buf.size() * 2);
    }
}

std::tm Clock::LocalTime(TimePoint t) const {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    ::localtime_r(&tt, &tm);
    return tm;
}

Clock& TheClock() {
    std::lock_guard lock(ClockMutex());
    return *CurrentClock();
}

void SetClock(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(ClockMutex());
    auto& current = CurrentClock();
    auto& retired = RetiredClocks();
    if (current != SystemClock() && std::find(retired.begin(), retired.end(), current) == retired.end())
        retired.push_back(current);
    current = clock ? std::move(clock) : SystemClock();
}

}  // namespace kx
