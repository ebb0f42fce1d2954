#include "controller/ChecksPaused.h"

#include "controller/ControllerCore.h"
#include "util/ScopeExit.h"
#include "util/Trace.h"

namespace kv {

ChecksPaused::ChecksPaused(TCtrlCore& core) : core_(core) {
    core_.CountPause(1);
    ScopeExit uncount([this] { core_.CountPause(-1); });
    core_.DisableChecks();
    uncount.Release();
}

ChecksPaused::~ChecksPaused() {
    core_.CountPause(-1);
    if (keep_) return;
    try {
        core_.EnableChecks();
    } catch (...) {
        // Switching the timer on reports through the window only; the watchdog switches it on
        // within two minutes should that ever fail.
        TraceIgnored("ChecksPaused: switching checks on");
    }
}

}  // namespace kv
