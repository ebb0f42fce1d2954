#pragma once
// What "let the window system process pending messages" calls. A no-op until the application
// installs its event loop's processing (QCoreApplication::processEvents), so the libraries
// below the windows never link a toolkit.
#include <functional>

namespace kv {

using MessagePumpFunction = std::function<void()>;

// Installs the function every wait calls; an empty function restores the no-op.
void SetMessagePump(MessagePumpFunction pump);
// Lets the window system process its pending messages.
void ProcessMessages();

// Sleeps `milliseconds` on the current clock in slices of at most 250 ms, processing pending
// messages after each slice when `pumpMessages` is true. Nothing happens for 0 or less.
void SleepProcessingMessages(long long milliseconds, bool pumpMessages = true);

// Waits n ticks of 1/18 second (18 ticks = 1000 ms), processing messages after each slice.
void WaitTicks(long long ticks);

// How many waits (SleepProcessingMessages, WaitTicks) have begun in this process: what keeps a
// picture of the outside world compares it to tell that time has gone by since it looked.
long long WaitsBegun();

}  // namespace kv
