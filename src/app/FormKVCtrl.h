#pragma once
// TFormKVCtrl: the controller window. It lists this machine's services with their state glyphs,
// shows the selected one in detail, reports in a two-panel status bar, offers the commands,
// and binds the controller's core to its three timers.
#include <QAbstractTableModel>
#include <QLabel>
#include <QMainWindow>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <map>
#include <memory>

#include "controller/uCtrl.h"
#include "data/CommLog0.h"
#include "data/DataSource.h"
#include "data/uDM.h"

namespace kv {

// The rows of the grid: the services of the grid's table, read in one walk.
class ServiceListModel : public QAbstractTableModel {
public:
    explicit ServiceListModel(TSchemaTable& table, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Reads the rows again, leaving the table on the record it was on.
    void Reload();
    long long RecNoOfRow(int row) const;
    int RowOfRecNo(long long recNo) const;

private:
    struct Row {
        long long recNo = 0;
        std::map<std::string, std::string> values;
        bool loaded = false, respondingNull = true, responding = false, notServer = false;
    };
    TSchemaTable& table_;
    std::vector<Row> rows_;
};

class TFormKVCtrl : public QMainWindow, public ControllerView {
public:
    TFormKVCtrl(TDM& dm, Platform& platform);
    ~TFormKVCtrl() override;

    // The creation steps after the window exists: tables, log, reset, caption, placement, checks.
    void FormCreate();

    // ControllerView
    void ShowStatusText(int panel, const std::string& text) override;
    void Repaint() override;
    void Minimize() override;
    void RefreshGrid() override;
    void SetServiceCheckTimer(bool enabled, int intervalMs) override;
    void SetWatchdogTimer(bool enabled) override;

    TCtrlCore& Core() { return *core_; }
    QTimer& ClockTimer() { return timerClock_; }
    QTabWidget& Pages() { return *pages_; }
    QTableView& Grid() { return *grid_; }
    // Saves the placement into the per-user settings file.
    void SavePlacement();

    void TimerClockTimer();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    void BuildDetailPage(QWidget* page);
    void ShowDetail();
    void RunLogViewer(const std::string& parameters);
    void FollowTable();

    TDM& dm_;
    Platform& platform_;
    JobCtrl_Table privateJobCtrl_;
    CommLog_Table ctrlLog_;
    std::unique_ptr<TCtrlCore> core_;
    std::string logDate_;
    std::string logFolder_;
    QTabWidget* pages_ = nullptr;
    QTableView* grid_ = nullptr;
    ServiceListModel* model_ = nullptr;
    QLabel* panel1_ = nullptr;
    QLabel* panel2_ = nullptr;
    std::map<std::string, QLabel*> detail_;
    QTimer timerServiceCheck_, timerCheckTimer_, timerClock_;
    TDataSource source_;
    bool following_ = false;
};

// The per-user settings file (corvello4.ini, copied from corvello.ini when only that exists).
std::string UserSettingsFile();
void RestorePlacement(const std::string& file, const std::string& section, QWidget& window);
void SavePlacement(const std::string& file, const std::string& section, const QWidget& window);

// The five 16 x 16 glyph images of the grid.
const QPixmap& GlyphImage(int index);

}  // namespace kv
