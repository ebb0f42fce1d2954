#pragma once
// The one source of "now". Every date and time text, every file-age test and every wait in the
// system reads the current Clock, so a test can install a FakeClock and let days pass in
// milliseconds.
#include <chrono>
#include <cstdint>

namespace kv {

// A wall-clock reading without zone, to the millisecond (the machine's local time).
using LocalTime = std::chrono::local_time<std::chrono::milliseconds>;

// Builds a local time from its parts; the parts are not checked.
LocalTime MakeLocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        int millisecond = 0);

class Clock {
public:
    virtual ~Clock() = default;
    // The machine's local wall-clock time.
    virtual LocalTime LocalNow() const = 0;
    // Minutes to add to local time to get UTC, daylight saving included (UTC = local + bias).
    virtual int UtcBiasMinutes() const = 0;
    // True while the machine's zone is in daylight saving time.
    virtual bool IsDaylightTime() const = 0;
    // A monotonic millisecond counter for measuring waits; never goes back.
    virtual std::int64_t TickMilliseconds() const = 0;
    // Blocks the caller for the given time. A fake clock advances instead.
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// The clock in force: the system clock unless a test installed another.
Clock& CurrentClock();
// Installs `clock` (not owned) as the process's clock; nullptr restores the system clock.
void SetClock(Clock* clock);

class SystemClock final : public Clock {
public:
    LocalTime LocalNow() const override;
    int UtcBiasMinutes() const override;
    bool IsDaylightTime() const override;
    std::int64_t TickMilliseconds() const override;
    void Sleep(std::chrono::milliseconds duration) override;
};

// A clock that stands still until told otherwise; Sleep advances it.
class FakeClock final : public Clock {
public:
    explicit FakeClock(LocalTime start, int utcBiasMinutes = 0, bool daylight = false);

    void Set(LocalTime now);
    void Advance(std::chrono::milliseconds duration);
    void SetZone(int utcBiasMinutes, bool daylight);

    LocalTime LocalNow() const override { return now_; }
    int UtcBiasMinutes() const override { return biasMinutes_; }
    bool IsDaylightTime() const override { return daylight_; }
    std::int64_t TickMilliseconds() const override { return ticks_; }
    void Sleep(std::chrono::milliseconds duration) override { Advance(duration); }

private:
    LocalTime now_;
    int biasMinutes_;
    bool daylight_;
    std::int64_t ticks_ = 0;
};

// Installs a clock for the life of the object and restores the previous one afterwards.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

}  // namespace kv
