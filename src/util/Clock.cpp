/*
 * Keeps the process-wide clock pointer, which starts at a file-static SystemClock, and implements
 * the system and fake clocks behind it. SystemClock takes a fresh reading of the real-time clock
 * on each call, so LocalNow, UtcBiasMinutes and IsDaylightTime each read it separately, while
 * ticks come from the steady clock. FakeClock keeps its time, zone and tick count in fields that
 * move only through its setters, and ScopedClock swaps a clock in for one scope.
 */
#include "util/Clock.h"

#include <ctime>
#include <thread>

namespace kv {

namespace {

SystemClock systemClock;
// Never null: SetClock turns nullptr back into the system clock, so CurrentClock can dereference
// it without a check.
Clock* current = &systemClock;

// The local calendar fields of the system's real-time clock, with the zone's offset.
struct LocalReading {
    std::tm fields{};
    long milliseconds = 0;
};

LocalReading ReadLocal() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    LocalReading r;
    localtime_r(&ts.tv_sec, &r.fields);
    r.milliseconds = ts.tv_nsec / 1000000;
    return r;
}

}  // namespace

LocalTime MakeLocalTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    using namespace std::chrono;
    const local_days date{std::chrono::year{year} / month / day};
    return date + hours{hour} + minutes{minute} + seconds{second} + milliseconds{millisecond};
}

Clock& CurrentClock() { return *current; }

void SetClock(Clock* clock) { current = clock ? clock : &systemClock; }

LocalTime SystemClock::LocalNow() const {
    const LocalReading r = ReadLocal();
    // std::tm counts years from 1900 and months from 0, hence the two corrections.
    return MakeLocalTime(r.fields.tm_year + 1900, r.fields.tm_mon + 1, r.fields.tm_mday, r.fields.tm_hour,
                         r.fields.tm_min, r.fields.tm_sec, static_cast<int>(r.milliseconds));
}

// tm_gmtoff is in seconds east of UTC, so a zone at UTC-5 gives -18000 and a bias of 300.
int SystemClock::UtcBiasMinutes() const { return static_cast<int>(-ReadLocal().fields.tm_gmtoff / 60); }

bool SystemClock::IsDaylightTime() const { return ReadLocal().fields.tm_isdst > 0; }

std::int64_t SystemClock::TickMilliseconds() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::Sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

FakeClock::FakeClock(LocalTime start, int utcBiasMinutes, bool daylight)
    : now_(start), biasMinutes_(utcBiasMinutes), daylight_(daylight) {}

void FakeClock::Set(LocalTime now) { now_ = now; }

// Set changes only the wall time and leaves the tick counter where it is.
void FakeClock::Advance(std::chrono::milliseconds duration) {
    now_ += duration;
    ticks_ += duration.count();
}

void FakeClock::SetZone(int utcBiasMinutes, bool daylight) {
    biasMinutes_ = utcBiasMinutes;
    daylight_ = daylight;
}

// The previous clock is read before the new one is installed, so nested scopes restore in reverse
// order.
ScopedClock::ScopedClock(Clock& clock) : previous_(&CurrentClock()) { SetClock(&clock); }

ScopedClock::~ScopedClock() { SetClock(previous_); }

}  // namespace kv
