#include "controller/ChecksPaused.h"

#include "controller/ControllerCore.h"

namespace kv {

ChecksPaused::ChecksPaused(TCtrlCore& core) : core_(core) {
    core_.CountPause(1);
    try {
        core_.DisableChecks();
    } catch (...) {
        core_.CountPause(-1);
        throw;
    }
}

ChecksPaused::~ChecksPaused() {
    core_.CountPause(-1);
    if (keep_) return;
    try {
        core_.EnableChecks();
    } catch (...) {
        // Switching the timer on reports through the window only; the watchdog switches it on
        // within two minutes should that ever fail.
    }
}

}  // namespace kv
