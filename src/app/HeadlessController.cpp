#include "app/HeadlessController.h"

#include <QCoreApplication>
#include <cstdio>

#include "app/ExceptionHandler.h"
#include "controller/SupervisionStart.h"
#include "data/Installation.h"
#include "util/Dialogs.h"

namespace kv {

THeadlessCtrl::THeadlessCtrl(TDM& dm, Platform& platform) : dm_(dm) {
    core_ = std::make_unique<TCtrlCore>(platform, *this, dm_.JobCtrl(), privateJobCtrl_, ctrlLog_);
    core_->SetWindowless(true);
    connect(&timerServiceCheck_, &QTimer::timeout, this, [this] { Guarded([&] { core_->TimerServiceCheckTimer(); }); });
    connect(&timerCheckTimer_, &QTimer::timeout, this, [this] { Guarded([&] { core_->TimerCheckTimerTimer(); }); });
    timerCheckTimer_.setInterval(120000);
    connect(&timerClock_, &QTimer::timeout, this, [this] { Guarded([&] { TimerClockTimer(); }); });
    timerClock_.setInterval(1000);
}

void THeadlessCtrl::Start() {
    StartSupervision(dm_, privateJobCtrl_, *core_, "Started " + Installation().programId + " 6.00 without a display");
    core_->EnableChecks();
    timerClock_.start();
}

void THeadlessCtrl::End() {
    Guarded([&] {
        core_->DisableChecks();
        core_->FormClose();
    });
    timerClock_.stop();
    timerServiceCheck_.stop();
    timerCheckTimer_.stop();
    QCoreApplication::quit();
}

void THeadlessCtrl::Report(const std::string& text) {
    std::fprintf(stderr, "kvctrl: %s\n", text.c_str());
    std::fflush(stderr);
    try {
        core_->WriteCtrlLog(2, text);
    } catch (const std::exception&) {
        // the log is not open yet (or failed): stderr has the line
    }
}

void THeadlessCtrl::SetServiceCheckTimer(bool enabled, int intervalMs) {
    timerServiceCheck_.setInterval(intervalMs);
    enabled ? timerServiceCheck_.start() : timerServiceCheck_.stop();
}

void THeadlessCtrl::SetWatchdogTimer(bool enabled) { enabled ? timerCheckTimer_.start() : timerCheckTimer_.stop(); }

// The clock tick: the table read again, the log moved to a new day's table (and old ones purged).
void THeadlessCtrl::TimerClockTimer() {
    if (!dm_.JobCtrl().Active()) return;
    dm_.JobCtrl().Refresh();
    core_->FollowLogDay();
}

void InstallHeadlessDialogs(THeadlessCtrl& controller) {
    OperatorDialogs dialogs;
    dialogs.confirm = [&controller](const std::string& question) {
        controller.Report(question + " - answered No (no display)");
        return false;
    };
    dialogs.error = [&controller](const std::string& message, int kind) {
        if (kind == 5) return;
        controller.Report(message);
        if (kind == 0) std::_Exit(255);
    };
    dialogs.updateStatus = [&controller](const std::string& text) { controller.Report(text); };
    SetOperatorDialogs(dialogs);
}

}  // namespace kv
