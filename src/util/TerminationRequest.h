#pragma once
// A termination signal (SIGTERM, SIGINT) has arrived. The event loop handles it as an event,
// but a loop that waits for something outside the program (the database server coming back)
// asks here and ends instead of waiting on: a service manager stopping the program must not
// wait for its timeout.
#include "util/Exceptions.h"

namespace kv {

// Notes the request; safe to call from a signal handler.
void RequestTermination();
bool TerminationRequested();
// Forgets the request (tests).
void ClearTerminationRequest();

// Raised by a wait that ended because termination was requested.
class ETerminationRequested : public Exception {
public:
    using Exception::Exception;
};

}  // namespace kv
