#pragma once
// TFormKVCtrl: the controller window. It lists this machine's services with their state glyphs,
// shows the selected one in detail, reports in a two-panel status bar, offers the commands,
// and binds the controller's core to its three timers.
#include <QLabel>
#include <QMainWindow>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <map>
#include <memory>

#include "app/ServiceListModel.h"
#include "controller/ControllerCore.h"
#include "data/CommLogTable.h"
#include "data/DataSource.h"
#include "data/DataModule.h"

namespace kv {

class TFormKVCtrl : public QMainWindow, public ControllerView {
public:
    TFormKVCtrl(TDM& dm, Platform& platform);
    ~TFormKVCtrl() override;

    // The creation steps after the window exists: tables, log, reset, caption, placement, checks.
    void FormCreate();

    // ControllerView
    void ShowStatusText(int panel, const std::string& text) override;
    void Minimize() override;
    void RefreshGrid() override;
    void SetServiceCheckTimer(bool enabled, int intervalMs) override;
    void SetWatchdogTimer(bool enabled) override;

    TCtrlCore& Core() { return *core_; }
    QTimer& ClockTimer() { return timerClock_; }
    QTimer& ServiceCheckTimer() { return timerServiceCheck_; }
    QTimer& WatchdogTimer() { return timerCheckTimer_; }
    QTabWidget& Pages() { return *pages_; }
    QTableView& Grid() { return *grid_; }
    const ServiceListModel& Model() const { return *model_; }
    // How often the detail page read its record.
    std::uint64_t DetailReads() const { return detailReads_; }
    // Saves the placement into the per-user settings file.
    void SavePlacement();
    // Closes without the close questions (the session ends, the service manager stops the
    // controller): the services keep running, "ended" is logged and the placement saved.
    void CloseWithoutQuestions();

    void TimerClockTimer();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Puts the latest status texts into the panels (a label whose text stays is not repainted).
    void ShowPendingStatus();
    void BuildMenus();
    void BuildDetailPage(QWidget* page);
    void ShowDetail();
    void RunLogViewer(const std::string& parameters);
    // Opens the service control editor modally (on one service when `editKey` is given), then
    // rereads the service tables.
    void OpenServiceEditor(const std::string& editKey);
    // Opens a configuration editor (a TFormFileMnt) modally, then rereads the service tables.
    template <class Editor>
    void OpenConfigEditor();
    void RereadServiceTables();
    void FollowTable();

    TDM& dm_;
    Platform& platform_;
    JobCtrl_Table privateJobCtrl_;
    CommLog_Table ctrlLog_;
    std::unique_ptr<TCtrlCore> core_;
    QTabWidget* pages_ = nullptr;
    QTableView* grid_ = nullptr;
    ServiceListModel* model_ = nullptr;
    QLabel* panel1_ = nullptr;
    QLabel* panel2_ = nullptr;
    std::map<std::string, QLabel*> detail_;
    QTimer timerServiceCheck_, timerCheckTimer_, timerClock_;
    // The texts the core gave last for panels 1 and 2, shown a moment after a change (the latest
    // ones then): a text replaced sooner (checks off and on again around a quick pass,
    // "Checking" one service after another) could not be read, and painting it is work nobody sees.
    std::string statusTexts_[2];
    QTimer statusTimer_;
    TDataSource source_;
    std::uint64_t detailReads_ = 0;
    bool following_ = false;
    bool closingQuietly_ = false;
};

}  // namespace kv
