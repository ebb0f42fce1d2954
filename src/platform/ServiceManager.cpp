#include "platform/ServiceManager.h"

#ifdef KV_WITH_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace kv {

#ifdef KV_WITH_SYSTEMD

void NotifyReady() { sd_notify(0, "READY=1"); }

void NotifyWatchdog() {
    // The manager's request does not change while the process lives: asked once.
    static const bool watched = sd_watchdog_enabled(0, nullptr) > 0;
    if (watched) sd_notify(0, "WATCHDOG=1");
}

void NotifyStopping() { sd_notify(0, "STOPPING=1"); }

#else

void NotifyReady() {}
void NotifyWatchdog() {}
void NotifyStopping() {}

#endif

}  // namespace kv
