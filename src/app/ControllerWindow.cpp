/*
 * Builds and runs the controller's main window. Its parts are a grid tab over the JobCtrl table
 * through ServiceListModel, a detail tab of caption and value labels, two status panels, menus and
 * a grid popup, all backed by a TCtrlCore that does the supervision work. Timers drive the core's
 * service check and watchdog, and a clock refreshes the table and grid between passes. The grid
 * and the table's current record follow each other: a selected row moves the table through
 * source_, a record change moves the grid, and following_ stops the echo. Editors pause checks
 * while open, and the tables are reread after they close.
 */
#include "app/ControllerWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QGridLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

#include "dialogs/ExceptionHandler.h"
#include "app/GlyphImages.h"
#include "dialogs/WindowPlacement.h"
#include "controller/ChecksPaused.h"
#include "controller/Glyphs.h"
#include "controller/SupervisionStart.h"
#include "data/CorvelloSystem.h"
#include "data/Installation.h"
#include "data/ServiceRecord.h"
#include "editors/AlertsEditor.h"
#include "editors/ProgramConfigEditor.h"
#include "editors/ServiceControlEditor.h"
#include "editors/VoiceImportEditor.h"
#include "util/DateText.h"
#include "util/Dialogs.h"
#include "util/FileUtil.h"
#include "util/IniFile.h"
#include "util/ScopeExit.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"

namespace kv {

namespace R = ServiceRecord;

namespace {
// How long after a change the status panels show the latest texts: shorter than an operator
// notices, longer than a quick pass.
constexpr int kStatusStandsMs = 200;

// The lines of the detail page: caption and field, after the description as its title; dates
// are shown with their times.
const std::pair<const char*, const char*> kDetailLines[] = {
    {"Start date:", R::kStartDate},         {"Program loaded:", R::kLoaded},
    {"Program is responding:", R::kResponding}, {"Status:", R::kStatus},
    {"Unprocessed source files:", R::kSrcFiles}, {"Last transaction date:", R::kTranDate},
    {"Last transaction description:", R::kTranDesc}, {"Total transactions:", R::kTranTotal},
    {"Last error date:", R::kErrorDate},    {"Last error description:", R::kErrorDesc},
    {"Total errors:", R::kErrorTotal}};
// Pairs each date field with its time field; ShowDetail appends the time to that date's label.
const std::pair<const char*, const char*> kDetailTimes[] = {
    {R::kStartDate, R::kStartTime}, {R::kTranDate, R::kTranTime}, {R::kErrorDate, R::kErrorTime}};

// Every field the detail page shows: a change of one makes it read its record again.
std::vector<std::string> DetailFields() {
    // Returns 15 names: the title field, the 11 detail fields and the 3 time fields, which have no
    // label of their own but are shown beside their dates.
    std::vector<std::string> fields{R::kDesc};
    for (const auto& line : kDetailLines) fields.emplace_back(line.second);
    for (const auto& time : kDetailTimes) fields.emplace_back(time.second);
    return fields;
}
}  // namespace

// --- The window ----------------------------------------------------------------------------------

TFormKVCtrl::TFormKVCtrl(TDM& dm, Platform& platform) : dm_(dm), platform_(platform) {
    setObjectName("FormKVCtrl");
    resize(742, 341);
    setMinimumSize(750, 370);
    pages_ = new QTabWidget(this);
    pages_->setObjectName("PageControl");
    auto* list = new QWidget;
    grid_ = new QTableView(list);
    grid_->setObjectName("tvCtrl");
    // The model is given every field the detail page shows, so Reload can report changes to them.
    model_ = new ServiceListModel(dm_.JobCtrl(), DetailFields(), this);
    grid_->setModel(model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    // The grid then emits customContextMenuRequested, which BuildMenus connects to the popup.
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(grid_);
    pages_->addTab(list, "Service List");
    auto* detail = new QWidget;
    BuildDetailPage(detail);
    pages_->addTab(detail, "Service Detail");
    setCentralWidget(pages_);

    panel1_ = new QLabel;
    panel1_->setMinimumWidth(150);
    panel2_ = new QLabel;
    panel2_->setMinimumWidth(400);
    statusBar()->addWidget(panel1_);
    statusBar()->addWidget(panel2_, 1);

    BuildMenus();
    // Made after the menus; their handlers dereference core_ only when triggered.
    core_ = std::make_unique<TCtrlCore>(platform_, *this, dm_.JobCtrl(), privateJobCtrl_, ctrlLog_);

    connect(&timerServiceCheck_, &QTimer::timeout, this, [this] { Guarded([&] { core_->TimerServiceCheckTimer(); }); });
    connect(&timerCheckTimer_, &QTimer::timeout, this, [this] { Guarded([&] { core_->TimerCheckTimerTimer(); }); });
    // The watchdog's interval is fixed here, while the service check's comes from
    // SetServiceCheckTimer.
    timerCheckTimer_.setInterval(120000);
    connect(&timerClock_, &QTimer::timeout, this, [this] { Guarded([&] { TimerClockTimer(); }); });
    timerClock_.setInterval(1000);
    // ShowStatusText only stores texts and starts this timer, so every text set within 200 ms of
    // the first is applied in one ShowPendingStatus.
    statusTimer_.setSingleShot(true);
    statusTimer_.setInterval(kStatusStandsMs);
    connect(&statusTimer_, &QTimer::timeout, this, [this] { ShowPendingStatus(); });
    // A click on the grid turns checks back on after the popup has turned them off.
    connect(grid_, &QTableView::clicked, this, [this] { Guarded([&] { core_->EnableChecks(); }); });
    connect(grid_, &QTableView::doubleClicked, this, [this] { Guarded([&] { core_->RowDoubleClick(); }); });
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        Guarded([&] {
            // Set while FollowTable moves the grid; without this check the move would send the
            // table to the record again.
            if (following_) return;
            // RecNoOfRow maps the grid row to the table's record number.
            source_.GoTo(model_->RecNoOfRow(current.row()));
            ShowDetail();
        });
    });
    source_.SetDataSet(&dm_.JobCtrl());
    source_.OnRecordChange([this] { FollowTable(); });
}

// The data source is detached first, so the table holds no source tied to a window that is being
// destroyed.
TFormKVCtrl::~TFormKVCtrl() { source_.SetDataSet(nullptr); }

void TFormKVCtrl::BuildDetailPage(QWidget* page) {
    auto* layout = new QGridLayout(page);
    auto* title = new QLabel;
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    title->setFont(big);
    auto* picture = new QLabel;
    picture->setPixmap(GlyphImage(glyphGreen).scaled(32, 32));
    layout->addWidget(picture, 0, 0);
    layout->addWidget(title, 0, 1);
    // detail_ maps each field to its label; the title is filed under the description field.
    detail_[R::kDesc] = title;
    int line = 1;
    for (const auto& [caption, field] : kDetailLines) {
        auto* value = new QLabel;
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
        layout->addWidget(new QLabel(caption), line, 0);
        // Value rows are 1 to 11; row 12 takes the extra height, keeping the lines at the top.
        layout->addWidget(value, line++, 1);
        detail_[field] = value;
    }
    layout->setRowStretch(line, 1);
    layout->setColumnStretch(1, 1);
}

void TFormKVCtrl::ShowDetail() {
    TSchemaTable& t = dm_.JobCtrl();
    // With an inactive table or no current record (RecNo 0), the labels keep their old text.
    if (!t.Active() || t.RecNo() == 0) return;
    // The counter tells RefreshGrid whether FollowTable already showed the detail.
    ++detailReads_;
    for (auto& [field, label] : detail_) {
        std::string text = t.vStr(field);
        for (const auto& [date, time] : kDetailTimes) {
            // For example, the start date's label reads the date, a space, then the start time;
            // other fields show their value alone.
            if (field == date) text += " " + t.vStr(time);
        }
        label->setText(QString::fromStdString(text));
    }
}

void TFormKVCtrl::FollowTable() {
    // The grid follows the table object's current row.
    const int row = model_->RowOfRecNo(dm_.JobCtrl().RecNo());
    // A record the model does not hold (row -1), or the row already current, changes nothing and
    // reads no detail.
    if (row < 0 || grid_->currentIndex().row() == row) return;
    following_ = true;
    // Moving the current index fires currentRowChanged, which returns at once while following_ is
    // set.
    grid_->setCurrentIndex(model_->index(row, 1));
    following_ = false;
    ShowDetail();
}

void TFormKVCtrl::BuildMenus() {
    // Gives each action an object name, so it can be found by that name, and runs its handler
    // inside Guarded.
    auto action = [this](QMenu* menu, const char* name, const char* caption, std::function<void()> run) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [run] { Guarded(run); });
        return a;
    };
    QMenu* file = menuBar()->addMenu("&File");
    action(file, "mnuFileServControl", "Service Control File", [this] { OpenServiceEditor(""); });
    action(file, "mnuFileProgramConfig", "Program Configuration File", [this] { OpenConfigEditor<TFormConfig1>(); });
    action(file, "mnuFileAlertsConfig", "Alerts Configuration File", [this] { OpenConfigEditor<TFormAlerts>(); });
    action(file, "mnuFileVoiceImportConfig", "Voice Import Configuration File", [this] { OpenConfigEditor<TFormVImport1>(); });
    file->addSeparator();
    action(file, "mnuFileExit", "E&xit", [this] { close(); });

    QMenu* acts = menuBar()->addMenu("&Actions");
    action(acts, "mnuActsStartService", "Start Service", [this] { core_->StartServiceCommand(); });
    action(acts, "mnuActsStartAllServices", "Start All Services", [this] { core_->StartAllServices(); });
    acts->addSeparator();
    action(acts, "mnuActsCloseService", "Close Service", [this] { core_->CloseService(); });
    action(acts, "mnuActsCloseAllServices", "Close All Services", [this] { core_->CloseAllServices(); });
    acts->addSeparator();
    action(acts, "mnuActsShowService", "Show Service", [this] { core_->ShowService(true); });
    action(acts, "mnuActsShowAllServices", "Show All Services", [this] { core_->ShowAllServices(true); });
    acts->addSeparator();
    action(acts, "mnuActsHideService", "Hide Service", [this] { core_->ShowService(false); });
    action(acts, "mnuActsHideAllServices", "Hide All Services", [this] { core_->ShowAllServices(false); });
    acts->addSeparator();
    action(acts, "mnuActsKillService", "Kill Non-Responding Service", [this] { core_->KillNonRespondingService(); });

    QMenu* logs = menuBar()->addMenu("&Logs");
    action(logs, "mnuLogsView", "View Logs", [this] { RunLogViewer("/Path=" + Installation().logsFolder); });

    auto* popup = new QMenu(this);
    popup->setObjectName("PopupMenu");
    action(popup, "popStart", "Start", [this] { core_->StartServiceCommand(); });
    action(popup, "popClose", "Close", [this] { core_->CloseService(); });
    action(popup, "popShow", "Show", [this] { core_->ShowService(true); });
    action(popup, "popHide", "Hide", [this] { core_->ShowService(false); });
    action(popup, "popEdit", "Edit", [this] {
        core_->EnableChecks();
        OpenServiceEditor(dm_.JobCtrl().vStr(R::kCode));
    });
    action(popup, "popLog", "Log", [this] {
        core_->EnableChecks();
        // Opens the current service's log folder, with today's file as YYMMDD plus ".adt".
        RunLogViewer("/Path=" + Installation().logsFolder + dm_.JobCtrl().vStr(R::kCode) + " /Filename=" +
                     DateToYYMMDD(TodayText()) + ".adt");
    });
    connect(grid_, &QWidget::customContextMenuRequested, this, [this, popup](const QPoint& at) {
        // Opening the popup turns checks off; Edit and Log, or a click on the grid, turn them on
        // again.
        Guarded([&] { core_->DisableChecks(); });  // PopupMenuPopup
        popup->popup(grid_->viewport()->mapToGlobal(at));
    });
}

void TFormKVCtrl::OpenServiceEditor(const std::string& editKey) {
    {
        // The inner block ends the pause and destroys the editor before the tables are reread
        // below.
        ChecksPaused paused(*core_);  // no supervision pass while the operator edits
        TFormJobCtrl editor(this);
        editor.FormCreate();
        if (!editKey.empty()) editor.SetEditKey(editKey);
        editor.exec();
    }
    RereadServiceTables();
}

template <class Editor>
void TFormKVCtrl::OpenConfigEditor() {
    {
        ChecksPaused paused(*core_);
        Editor editor(this);
        editor.FormCreate();
        editor.exec();
    }
    RereadServiceTables();
}

void TFormKVCtrl::RereadServiceTables() {
    dm_.JobCtrl().Refresh();
    // The private table is refreshed only when it is active.
    if (privateJobCtrl_.Active()) privateJobCtrl_.Refresh();
    RefreshGrid();
}

void TFormKVCtrl::RunLogViewer(const std::string& parameters) {
    platform_.RunWinPgm(Installation().programFolder + "kvlogv", parameters, false);  // a failed launch is silent
}

void TFormKVCtrl::FormCreate() {
    const std::string server = CorvelloSystem().serverName;
    StartSupervision(dm_, privateJobCtrl_, *core_, "Started " + Installation().programId + " 6.00");
    setWindowTitle(QString::fromStdString("Service Configuration " + CorvelloSystem().version + "-" +
                                          CorvelloSystem().build + "   (" + server + ")"));
    pages_->setCurrentIndex(0);
    // The saved placement is restored before the grid is filled and its columns are sized.
    RestorePlacement(UserSettingsFile(), "kvctrl", *this);
    RefreshGrid();
    // Rows are 16 + 3 + 4 = 23 pixels high.
    grid_->verticalHeader()->setDefaultSectionSize(16 + 3 + 4);
    grid_->resizeColumnsToContents();
    grid_->setColumnWidth(0, 26);
    grid_->setColumnWidth(3, std::max(grid_->columnWidth(3), 70));  // room for a PID
    // Checks and the clock start last, once the grid is filled.
    core_->EnableChecks();
    timerClock_.start();
}

void TFormKVCtrl::ShowStatusText(int panel, const std::string& text) {
    // Panel 1 goes to the first slot; any other panel number goes to the second.
    statusTexts_[panel == 1 ? 0 : 1] = text;
    // A running timer is not restarted, so under steady updates the texts still appear within 200
    // ms of the first change.
    if (!statusTimer_.isActive()) statusTimer_.start();
}

void TFormKVCtrl::ShowPendingStatus() {
    statusTimer_.stop();
    QLabel* const panels[] = {panel1_, panel2_};
    for (int i = 0; i < 2; ++i) {
        const QString text = QString::fromStdString(statusTexts_[i]);
        // A label is set only when its text differs.
        if (panels[i]->text() != text) panels[i]->setText(text);
    }
}

void TFormKVCtrl::Minimize() { showMinimized(); }

void TFormKVCtrl::RefreshGrid() {
    // The table's current record was read again before (Refresh); the detail page shows it again
    // only when it changed in a field shown there, or when the grid's row moved to it.
    const Reloaded reloaded = model_->Reload();
    const std::uint64_t reads = detailReads_;
    FollowTable();
    // If FollowTable moved the grid, it already read the detail and the counter changed. Otherwise
    // the detail is read only when Reload reports the current record. Example: same row with its
    // status changed gives exactly one ShowDetail.
    if (detailReads_ == reads && reloaded.Touches(dm_.JobCtrl().RecNo())) ShowDetail();
}

void TFormKVCtrl::SetServiceCheckTimer(bool enabled, int intervalMs) {
    timerServiceCheck_.setInterval(intervalMs);
    // The interval is stored even when stopping, so a later start uses it.
    enabled ? timerServiceCheck_.start() : timerServiceCheck_.stop();
}

void TFormKVCtrl::SetWatchdogTimer(bool enabled) { enabled ? timerCheckTimer_.start() : timerCheckTimer_.stop(); }

void TFormKVCtrl::TimerClockTimer() {
    // A pass refreshes the grid when it ends; its waits run no clock work in between.
    if (!dm_.JobCtrl().Active() || core_->InPass()) return;
    // Stopping here and restarting through ScopeExit times the next tick from the end of this one,
    // even when a step throws.
    timerClock_.stop();
    const ScopeExit restart([&] { timerClock_.start(); });
    dm_.JobCtrl().Refresh();
    RefreshGrid();
    core_->FollowLogDay();
    // While the detail tab (index 1) shows, the clock ticks every 100 ms and the table is
    // refreshed once more in this tick.
    const int interval = pages_->currentIndex() == 1 ? 100 : 1000;
    if (interval == 100) dm_.JobCtrl().Refresh();
    // The new interval applies from the restart made by ScopeExit.
    if (timerClock_.interval() != interval) timerClock_.setInterval(interval);
}

void TFormKVCtrl::SavePlacement() { kv::SavePlacement(UserSettingsFile(), "kvctrl", *this); }

void TFormKVCtrl::CloseWithoutQuestions() {
    // close() delivers the close event before it returns, so closeEvent sees the flag, and it is
    // cleared afterwards.
    closingQuietly_ = true;
    close();
    closingQuietly_ = false;
}

void TFormKVCtrl::closeEvent(QCloseEvent* event) {
    // A quiet close only turns checks off and skips FormCloseQuery. Otherwise accept starts false
    // and changes only if FormCloseQuery returns.
    bool accept = closingQuietly_;
    Guarded([&] {
        if (closingQuietly_) {
            core_->DisableChecks();
        } else {
            accept = core_->FormCloseQuery();
        }
    });
    if (!accept) {
        event->ignore();
        return;
    }
    Guarded([&] {
        core_->FormClose();
        SavePlacement();
    });
    // All three timers stop after the core has closed and before the close is accepted.
    timerClock_.stop();
    timerServiceCheck_.stop();
    timerCheckTimer_.stop();
    event->accept();
}

}  // namespace kv
