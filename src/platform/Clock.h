// Clock and the user's date and time formats. Tests fix both.
#pragma once

#include <chrono>
#include <ctime>
#include <memory>
#include <string>

namespace kx {

class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint Now() const;

    // strftime patterns of the short date and the long time. Taken from the
    // user's LC_TIME on first use unless set.
    std::string ShortDateFormat() const;
    std::string LongTimeFormat() const;
    void SetFormats(std::string shortDate, std::string longTime);

    std::string FormatShortDate(TimePoint t) const;
    std::string FormatLongTime(TimePoint t) const;
    std::string Format(TimePoint t, const std::string& pattern) const;
    std::tm LocalTime(TimePoint t) const;

private:
    mutable std::string shortDate_;
    mutable std::string longTime_;
};

// A clock that always tells the same time (tests, dry runs).
class FixedClock : public Clock {
public:
    explicit FixedClock(TimePoint t) : t_(t) {}
    TimePoint Now() const override { return t_; }
    void Set(TimePoint t) { t_ = t; }

private:
    TimePoint t_;
};

// The program's clock; tests may replace it.
Clock& TheClock();
void SetClock(std::shared_ptr<Clock> clock);

}  // namespace kx
