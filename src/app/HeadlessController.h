#pragma once
// THeadlessCtrl: the controller without a display. The same supervision core as the window,
// bound to the same three timers, with no widget and no X connection: what the window would
// show goes nowhere, operator questions and messages become log and stderr lines answered
// with their default (No), and SIGTERM ends it with the services left running.
#include <QObject>
#include <QTimer>
#include <memory>

#include "controller/ControllerCore.h"
#include "data/CommLogTable.h"
#include "data/DataModule.h"

namespace kv {

class THeadlessCtrl : public QObject, public ControllerView {
public:
    THeadlessCtrl(TDM& dm, Platform& platform);

    // Opens the tables and the log, resets the service records and starts the checks; then tells
    // the service manager the controller is ready.
    void Start();
    // Ends without questions: the service manager told, checks off, "ended" logged; the event
    // loop then quits.
    void End();
    TCtrlCore& Core() { return *core_; }
    // A question or message for the operator, as a level-2 log line and a stderr line at
    // `priority` (LOG_ERR, LOG_WARNING, ... of <syslog.h>).
    void Report(int priority, const std::string& text);

    // ControllerView
    void ShowStatusText(int, const std::string&) override {}
    void Minimize() override {}
    void RefreshGrid() override {}
    void SetServiceCheckTimer(bool enabled, int intervalMs) override;
    void SetWatchdogTimer(bool enabled) override;

private:
    void TimerClockTimer();

    TDM& dm_;
    JobCtrl_Table privateJobCtrl_;
    CommLog_Table ctrlLog_;
    std::unique_ptr<TCtrlCore> core_;
    QTimer timerServiceCheck_, timerCheckTimer_, timerClock_;
};

// Operator dialogs for a controller without a display: each question and message goes to
// `report` and stderr; questions are answered No.
void InstallHeadlessDialogs(THeadlessCtrl& controller);

}  // namespace kv
