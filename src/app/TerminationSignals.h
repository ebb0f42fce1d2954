#pragma once
// SIGTERM and SIGINT (logout, systemctl stop, Ctrl+C) delivered as an ordinary event: the
// handler only notes the request (TerminationRequested, for loops that wait on something
// outside the program) and writes to a socket; the event loop reads it and runs `onSignal`.
#include <functional>

class QObject;

namespace kv {

// From now on SIGTERM and SIGINT run `onSignal` on the event loop of `owner`'s thread.
void OnTerminationSignals(QObject* owner, std::function<void()> onSignal);

}  // namespace kv
