#include "app/HeadlessController.h"

#include <syslog.h>

#include <QCoreApplication>

#include "dialogs/ExceptionHandler.h"
#include "controller/SupervisionStart.h"
#include "data/Installation.h"
#include "platform/ServiceManager.h"
#include "util/Dialogs.h"
#include "util/StderrLine.h"
#include "util/Trace.h"

namespace kv {

THeadlessCtrl::THeadlessCtrl(TDM& dm, Platform& platform) : dm_(dm) {
    core_ = std::make_unique<TCtrlCore>(platform, *this, dm_.JobCtrl(), privateJobCtrl_, ctrlLog_);
    core_->SetWindowless(true);
    // Every supervision tick tells the service manager the controller is alive; so does the clock
    // while a pass waits (for a service to start or stop), since those waits are bounded.
    connect(&timerServiceCheck_, &QTimer::timeout, this, [this] {
        Guarded([&] { core_->TimerServiceCheckTimer(); });
        NotifyWatchdog();
    });
    connect(&timerCheckTimer_, &QTimer::timeout, this, [this] { Guarded([&] { core_->TimerCheckTimerTimer(); }); });
    timerCheckTimer_.setInterval(120000);
    connect(&timerClock_, &QTimer::timeout, this, [this] {
        Guarded([&] { TimerClockTimer(); });
        if (core_->InPass()) NotifyWatchdog();
    });
    timerClock_.setInterval(1000);
}

void THeadlessCtrl::Start() {
    StartSupervision(dm_, privateJobCtrl_, *core_, "Started " + Installation().programId + " 6.00 without a display");
    core_->EnableChecks();
    timerClock_.start();
    NotifyReady();
}

void THeadlessCtrl::End() {
    NotifyStopping();
    Guarded([&] {
        core_->DisableChecks();
        core_->FormClose();
    });
    timerClock_.stop();
    timerServiceCheck_.stop();
    timerCheckTimer_.stop();
    QCoreApplication::quit();
}

void THeadlessCtrl::Report(int priority, const std::string& text) {
    WriteStderrLine(priority, "kvctrl: " + text);
    try {
        core_->WriteCtrlLog(2, text);
    } catch (const std::exception&) {
        // the log is not open yet (or failed): stderr has the line
        TraceIgnored("headless controller: its log");
    }
}

void THeadlessCtrl::SetServiceCheckTimer(bool enabled, int intervalMs) {
    timerServiceCheck_.setInterval(intervalMs);
    enabled ? timerServiceCheck_.start() : timerServiceCheck_.stop();
}

void THeadlessCtrl::SetWatchdogTimer(bool enabled) { enabled ? timerCheckTimer_.start() : timerCheckTimer_.stop(); }

// The clock tick: the table read again, the log moved to a new day's table (and old ones purged).
void THeadlessCtrl::TimerClockTimer() {
    if (!dm_.JobCtrl().Active() || core_->InPass()) return;
    dm_.JobCtrl().Refresh();
    core_->FollowLogDay();
}

void InstallHeadlessDialogs(THeadlessCtrl& controller) {
    OperatorDialogs dialogs;
    dialogs.confirm = [&controller](const std::string& question) {
        controller.Report(LOG_WARNING, question + " - answered No (no display)");
        return false;
    };
    dialogs.error = [&controller](const std::string& message, int kind) {
        if (kind == 5) return;
        controller.Report(LOG_ERR, message);
        if (kind == 0) std::_Exit(255);
    };
    dialogs.updateStatus = [&controller](const std::string& text) { controller.Report(LOG_NOTICE, text); };
    SetOperatorDialogs(dialogs);
}

}  // namespace kv
