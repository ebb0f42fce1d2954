/*
 * Holds the one process-wide message-pump function and the waits that call it; every sleep goes
 * through the current clock in slices of up to 250 ms and bumps a counter that WaitsBegun reads.
 */
#include "util/MessagePump.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "util/Clock.h"

namespace kv {

namespace {
MessagePumpFunction& Pump() {
    static MessagePumpFunction pump;
    return pump;
}

std::atomic<long long> waitsBegun{0};
}  // namespace

void SetMessagePump(MessagePumpFunction pump) { Pump() = std::move(pump); }

void ProcessMessages() {
    if (Pump()) Pump()();
}

void SleepProcessingMessages(long long milliseconds, bool pumpMessages) {
    constexpr long long kSlice = 250;
    if (milliseconds > 0) ++waitsBegun;
    Clock& clock = CurrentClock();
    long long slept = 0;
    while (slept < milliseconds) {
        // A 600 ms wait sleeps 250, 250 and 100.
        const long long slice = std::min(kSlice, milliseconds - slept);
        clock.Sleep(std::chrono::milliseconds(slice));
        slept += slice;
        if (pumpMessages) ProcessMessages();
    }
}

void WaitTicks(long long ticks) {
    // 9 ticks round to 500 ms; 0 or fewer ticks give no wait.
    SleepProcessingMessages(std::llround(static_cast<double>(ticks) / 18.0 * 1000.0));
}

long long WaitsBegun() { return waitsBegun; }

}  // namespace kv
