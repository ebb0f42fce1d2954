/*
 * Builds the controller window: a two-page tab control with a service grid fed by ServiceListModel
 * and a detail page of labelled fields, a two-label status bar, the File, Actions and Logs menus,
 * a grid popup, and the grid's state glyphs. The model copies the shared job-control table in one
 * walk on each RefreshGrid. Selecting a row moves the data source to that record and shows its
 * detail, and the source's record-change callback makes the grid follow the table back, with
 * following_ stopping the loop. FormCreate must run after construction: it opens the tables and
 * the day's log, resets the service records, restores the placement and starts the one-second
 * clock timer, whose tick refreshes the table and grid and rolls the log when the day changes.
 * Timer, menu and grid callbacks run inside Guarded and reach the core.
 */
#include "app/FormKVCtrl.h"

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

#include "app/uExcept.h"
#include "controller/Glyphs.h"
#include "data/CorvelloSystem.h"
#include "data/uGlobal.h"
#include "logging/ComLog.h"
#include "util/DateText.h"
#include "util/Dialogs.h"
#include "util/FileUtil.h"
#include "util/IniFile.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"

namespace kv {

namespace {

// One grid column: its header caption, the table field its text comes from (empty for the glyph
// column), and its header alignment.
struct Column {
    const char* caption;
    const char* field;
    Qt::Alignment header;
};
// The visible columns of the grid, in order; the glyph column draws from the row's state.
const Column kColumns[] = {
    {"", "", Qt::AlignCenter},
    {"Service Code", "CODE", Qt::AlignLeft},
    {"Description", "DESC", Qt::AlignLeft},
    {"PID ", "PID", Qt::AlignLeft},
    {"Loaded ", "LOADED", Qt::AlignCenter},
    {"Responding ", "RESPONDING", Qt::AlignCenter},
    {"Status ", "STATUS", Qt::AlignCenter},
    {"Pending", "SRCFILES", Qt::AlignRight},
    {"Processed", "TRANTOTAL", Qt::AlignRight},
};
// Nine columns; columnCount reports this, and headerData checks sections against it.
constexpr int kColumnCount = static_cast<int>(std::size(kColumns));

// The filter both job-control tables get: records whose INACTIVE is false or null and whose
// SERVERNAME equals this machine's server name, so the grid and the core see only this machine's
// services.
std::string Filter() {
    return "((INACTIVE=.F.) OR (INACTIVE=NULL)) AND (SERVERNAME=\"" + CorvelloSystem().serverName + "\")";
}

}  // namespace

// --- Glyph images --------------------------------------------------------------------------------

const QPixmap& GlyphImage(int index) {
    // Built once, on the first call, as a function-local static: five transparent 16 x 16 pixmaps,
    // where vector index i holds the picture the switch draws for i.
    static const std::vector<QPixmap> images = [] {
        std::vector<QPixmap> list;
        for (int i = 0; i < 5; ++i) {
            QPixmap p(16, 16);
            p.fill(Qt::transparent);
            QPainter g(&p);
            g.setRenderHint(QPainter::Antialiasing);
            switch (i) {
                case glyphClock:
                    g.setPen(QPen(Qt::black, 1.2));
                    g.setBrush(Qt::white);
                    g.drawEllipse(QRectF(1.5, 1.5, 13, 13));
                    g.drawLine(QPointF(8, 8), QPointF(8, 4));
                    g.drawLine(QPointF(8, 8), QPointF(11, 9));
                    break;
                case glyphGreen:
                    g.setPen(QPen(QColor(0, 100, 0), 1));
                    g.setBrush(QColor(40, 180, 60));
                    g.drawEllipse(QRectF(2, 2, 12, 12));
                    break;
                case glyphRed:
                    g.setPen(QPen(QColor(120, 0, 0), 1));
                    g.setBrush(QColor(210, 30, 30));
                    g.drawRect(QRectF(2.5, 2.5, 11, 11));
                    break;
                case glyphWarning: {
                    QPainterPath triangle;
                    triangle.moveTo(8, 1.5);
                    triangle.lineTo(15, 14.5);
                    triangle.lineTo(1, 14.5);
                    triangle.closeSubpath();
                    g.setPen(QPen(QColor(140, 110, 0), 1));
                    g.setBrush(QColor(250, 210, 0));
                    g.drawPath(triangle);
                    g.setPen(QPen(Qt::black, 1.6));
                    g.drawLine(QPointF(8, 5.5), QPointF(8, 10));
                    g.drawPoint(QPointF(8, 12.5));
                    break;
                }
                // Any index among 0..4 that is none of the four named glyph constants gets two
                // blue bars.
                default:
                    g.setPen(Qt::NoPen);
                    g.setBrush(QColor(30, 80, 200));
                    g.drawRect(QRectF(3.5, 2.5, 3.5, 11));
                    g.drawRect(QRectF(9, 2.5, 3.5, 11));
                    break;
            }
            list.push_back(p);
        }
        return list;
    }();
    // at() throws std::out_of_range outside 0..4, so callers must drop glyphNone first, as data()
    // does.
    return images.at(static_cast<size_t>(index));
}

// --- The grid's rows -------------------------------------------------------------------------------

ServiceListModel::ServiceListModel(TSchemaTable& table, QObject* parent) : QAbstractTableModel(parent), table_(table) {}

// Counts the cached rows, not the table, so table changes show only after Reload.
int ServiceListModel::rowCount(const QModelIndex&) const { return static_cast<int>(rows_.size()); }
int ServiceListModel::columnCount(const QModelIndex&) const { return kColumnCount; }

QVariant ServiceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal sections 0..8 have a caption and an alignment.
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
    if (role == Qt::DisplayRole) return QString(kColumns[section].caption);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(kColumns[section].header | Qt::AlignVCenter);
    return {};
}

QVariant ServiceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const Row& r = rows_[static_cast<size_t>(index.row())];
    const int column = index.column();
    if (column == 0 && role == Qt::DecorationRole) {
        // The glyph is chosen by GlyphFor from mode, status text and the three flags; Reload
        // stores MODE and STATUS for every row, so at() finds them.
        const int glyph = GlyphFor(r.values.at("MODE"), r.values.at("STATUS"), r.notServer, r.loaded, r.responding);
        // A glyphNone result leaves the cell without a picture.
        return glyph == glyphNone ? QVariant() : QVariant(GlyphImage(glyph));
    }
    // Loaded and Responding are shown as check boxes rather than text.
    if ((column == 4 || column == 5) && role == Qt::CheckStateRole) {
        // A null RESPONDING shows as partially checked, so "unknown" stays distinct from false.
        if (column == 5 && r.respondingNull) return Qt::PartiallyChecked;
        return (column == 4 ? r.loaded : r.responding) ? Qt::Checked : Qt::Unchecked;
    }
    // Every other column shows its field's cached string; column 0 has no field and columns 4 and
    // 5 have only check states.
    if (column > 0 && column != 4 && column != 5 && role == Qt::DisplayRole) {
        return QString::fromStdString(r.values.at(kColumns[column].field));
    }
    // Pending and Processed cells are right-aligned like their headers.
    if (role == Qt::TextAlignmentRole && (column == 7 || column == 8)) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

// beginResetModel and endResetModel bracket the rebuild, so the view drops its old indexes and
// selection.
void ServiceListModel::Reload() {
    beginResetModel();
    rows_.clear();
    if (table_.Active()) {
        // The walk moves the shared table's cursor over every record, so the position is saved
        // first and restored afterwards for the detail page and the core.
        table_.DisableControls();
        table_.SavePosition();
        for (table_.First(); !table_.Eof(); table_.Next()) {
            Row r;
            r.recNo = table_.RecNo();
            // Seven fields are cached as text; LOADED, RESPONDING and NOTSERVER are read as
            // booleans below.
            for (const char* field : {"CODE", "DESC", "PID", "STATUS", "SRCFILES", "TRANTOTAL", "MODE"}) r.values[field] = table_.vStr(field);
            r.loaded = table_.vBool("LOADED");
            // The null test is kept apart from vBool, which yields a plain boolean, so data() can
            // show the partially checked state.
            r.respondingNull = table_.IsNull("RESPONDING");
            r.responding = table_.vBool("RESPONDING");
            r.notServer = table_.vBool("NOTSERVER");
            rows_.push_back(std::move(r));
        }
        try {
            table_.RestorePosition();
        } catch (const std::exception&) {  // the record went away: stay on the first
            table_.First();
        }
        table_.EnableControls();
    }
    endResetModel();
}

// Returns 0 for a row outside the cache, for example -1 from an empty current index.
long long ServiceListModel::RecNoOfRow(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(row)].recNo : 0;
}

// Linear search; -1 means the record is not in the cache, for example because it was filtered out
// or added since the last Reload.
int ServiceListModel::RowOfRecNo(long long recNo) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].recNo == recNo) return static_cast<int>(i);
    }
    return -1;
}

// --- Placement ----------------------------------------------------------------------------------

std::string UserSettingsFile() {
    // On first use the old corvello.ini is copied to corvello4.ini, but only while the new file is
    // missing, so later saves never touch the old one.
    const std::string folder = AppDataFolder("corvello");
    if (!FileFound(folder + "corvello4.ini") && FileFound(folder + "corvello.ini")) {
        CopyFileTo(folder + "corvello.ini", folder + "corvello4.ini");
    }
    return folder + "corvello4.ini";
}

void RestorePlacement(const std::string& file, const std::string& section, QWidget& window) {
    const IniFile ini(file);
    // Without a saved section, as on a first run, the window keeps its constructor size and
    // default position.
    if (!ini.SectionExists(section)) return;
    // Before the window is on a screen, a 1280 x 1024 screen is assumed.
    const QSize screen = window.screen() ? window.screen()->size() : QSize(1280, 1024);
    long long top = ini.ReadInteger(section, "top", 0), left = ini.ReadInteger(section, "left", 0);
    long long width = window.width(), height = window.height();
    // A missing or zero width or height keeps the window's current size.
    if (ini.ReadInteger(section, "width", 0) > 0) width = ini.ReadInteger(section, "width", 0);
    if (ini.ReadInteger(section, "height", 0) > 0) height = ini.ReadInteger(section, "height", 0);
    // A position within 40 pixels of the far edge, or negative, resets to 0; on a 1024-high screen
    // a stored top of 1000 exceeds 984 and becomes 0.
    if (top > screen.height() - 40 || top < 0) top = 0;
    if (left > screen.width() - 40 || left < 0) left = 0;
    // A size too big becomes the full screen size, and one too small is raised to a sixth of the
    // height or an eighth of the width: 1024 / 6 = 170.67 rounds to 171, and 1280 / 8 gives 160.
    if (height > screen.height() - 40) height = screen.height();
    if (height < screen.height() / 6.0) height = std::lround(screen.height() / 6.0);
    if (width > screen.width() - 40) width = screen.width();
    if (width < screen.width() / 8.0) width = std::lround(screen.width() / 8.0);
    window.setGeometry(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width), static_cast<int>(height));
    // The maximized state is applied after the geometry, so the stored rectangle stays the normal
    // one to return to.
    if (ini.ReadBool(section, "maximized", false)) window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void SavePlacement(const std::string& file, const std::string& section, const QWidget& window) {
    IniFile ini(file);
    const bool maximized = window.isMaximized();
    // A maximized window saves its normal geometry plus the flag, so a restore gets both the
    // maximized state and the rectangle to return to.
    const QRect r = maximized ? window.normalGeometry() : window.geometry();
    ini.WriteInteger(section, "top", r.top());
    ini.WriteInteger(section, "left", r.left());
    ini.WriteInteger(section, "width", r.width());
    ini.WriteInteger(section, "height", r.height());
    ini.WriteBool(section, "maximized", maximized);
}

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
    // The model reads the shared dm_.JobCtrl(), the same table that ShowDetail reads and source_
    // is bound to.
    model_ = new ServiceListModel(dm_.JobCtrl(), this);
    grid_->setModel(model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    // A right click emits customContextMenuRequested, which BuildMenus connects to the popup.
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
    // Stretch 1 gives panel 2 the status bar's remaining width.
    statusBar()->addWidget(panel2_, 1);

    BuildMenus();
    // The core gets this window as its view plus the shared table, the private table and the log;
    // the menu handlers built above only reach core_ when triggered.
    core_ = std::make_unique<TCtrlCore>(platform_, *this, dm_.JobCtrl(), privateJobCtrl_, ctrlLog_);

    connect(&timerServiceCheck_, &QTimer::timeout, this, [this] { Guarded([&] { core_->TimerServiceCheckTimer(); }); });
    connect(&timerCheckTimer_, &QTimer::timeout, this, [this] { Guarded([&] { core_->TimerCheckTimerTimer(); }); });
    // The watchdog runs every 120000 ms (two minutes); the service check interval comes from the
    // core through SetServiceCheckTimer.
    timerCheckTimer_.setInterval(120000);
    connect(&timerClock_, &QTimer::timeout, this, [this] { Guarded([&] { TimerClockTimer(); }); });
    timerClock_.setInterval(1000);
    // A click re-enables checks, which the popup turns off when it opens.
    connect(grid_, &QTableView::clicked, this, [this] { Guarded([&] { core_->EnableChecks(); }); });
    connect(grid_, &QTableView::doubleClicked, this, [this] { Guarded([&] { core_->RowDoubleClick(); }); });
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        Guarded([&] {
            // When FollowTable itself moved the selection, the table is already on that record, so
            // moving the source back would only loop.
            if (following_) return;
            source_.GoTo(model_->RecNoOfRow(current.row()));
            ShowDetail();
        });
    });
    source_.SetDataSet(&dm_.JobCtrl());
    // When the table's record changes, the grid follows it.
    source_.OnRecordChange([this] { FollowTable(); });
}

// Unbinds the data source from the shared table before the members go; its record-change callback
// captures this.
TFormKVCtrl::~TFormKVCtrl() { source_.SetDataSet(nullptr); }

void TFormKVCtrl::BuildDetailPage(QWidget* page) {
    auto* layout = new QGridLayout(page);
    auto* title = new QLabel;
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    title->setFont(big);
    auto* picture = new QLabel;
    // The title row's picture is always the green glyph, scaled to 32 x 32.
    picture->setPixmap(GlyphImage(glyphGreen).scaled(32, 32));
    layout->addWidget(picture, 0, 0);
    layout->addWidget(title, 0, 1);
    // detail_ maps each field name to the label that shows it; ShowDetail fills labels by this
    // key.
    detail_["DESC"] = title;
    const std::pair<const char*, const char*> rows[] = {
        {"Start date:", "STARTDATE"},         {"Program loaded:", "LOADED"},
        {"Program is responding:", "RESPONDING"}, {"Status:", "STATUS"},
        {"Unprocessed source files:", "SRCFILES"}, {"Last transaction date:", "TRANDATE"},
        {"Last transaction description:", "TRANDESC"}, {"Total transactions:", "TRANTOTAL"},
        {"Last error date:", "ERRORDATE"},    {"Last error description:", "ERRORDESC"},
        {"Total errors:", "ERRORTOTAL"}};
    // Caption rows start at 1 under the title; after the loop line is 12, and stretching that
    // empty row keeps the pairs at the top.
    int line = 1;
    for (const auto& [caption, field] : rows) {
        auto* value = new QLabel;
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
        layout->addWidget(new QLabel(caption), line, 0);
        layout->addWidget(value, line++, 1);
        detail_[field] = value;
    }
    layout->setRowStretch(line, 1);
    // Column 1 takes the spare width for the values.
    layout->setColumnStretch(1, 1);
}

void TFormKVCtrl::ShowDetail() {
    TSchemaTable& t = dm_.JobCtrl();
    // Nothing changes while the table is closed or has no current record (RecNo 0), so the labels
    // keep their last text.
    if (!t.Active() || t.RecNo() == 0) return;
    for (auto& [field, label] : detail_) {
        std::string text = t.vStr(field);
        // The three date fields get their matching time field appended after a space.
        if (field == "STARTDATE") text += " " + t.vStr("STARTTIME");
        if (field == "TRANDATE") text += " " + t.vStr("TRANTIME");
        if (field == "ERRORDATE") text += " " + t.vStr("ERRORTIME");
        label->setText(QString::fromStdString(text));
    }
}

void TFormKVCtrl::FollowTable() {
    // The grid follows the table object's current row.
    const int row = model_->RowOfRecNo(dm_.JobCtrl().RecNo());
    // Nothing moves when the record is not in the grid or its row is already current; this also
    // avoids a repeated ShowDetail.
    if (row < 0 || grid_->currentIndex().row() == row) return;
    following_ = true;
    // following_ is set around the move so the currentRowChanged handler returns early; column 1
    // is used, and the whole row is selected anyway.
    grid_->setCurrentIndex(model_->index(row, 1));
    following_ = false;
    // The detail is shown here because the signal handler returned early.
    ShowDetail();
}

void TFormKVCtrl::BuildMenus() {
    // Adds a named action whose trigger runs inside Guarded, and returns it so callers can disable
    // it.
    auto action = [this](QMenu* menu, const char* name, const char* caption, std::function<void()> run) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [run] { Guarded(run); });
        return a;
    };
    QMenu* file = menuBar()->addMenu("&File");
    // The four editors arrive with the maintenance windows.
    for (const auto& [name, caption] : std::vector<std::pair<const char*, const char*>>{
             {"mnuFileServControl", "Service Control File"},
             {"mnuFileProgramConfig", "Program Configuration File"},
             {"mnuFileAlertsConfig", "Alerts Configuration File"},
             {"mnuFileVoiceImportConfig", "Voice Import Configuration File"}}) {
        // The four editor items exist with no-op handlers and stay disabled.
        action(file, name, caption, [] {})->setEnabled(false);
    }
    file->addSeparator();
    // Exit goes through close(), so closeEvent's questions still apply.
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
    // Opens the log viewer on the whole logs folder.
    action(logs, "mnuLogsView", "View Logs", [this] { RunLogViewer("/Path=" + Installation().logsFolder); });

    auto* popup = new QMenu(this);
    popup->setObjectName("PopupMenu");
    action(popup, "popStart", "Start", [this] { core_->StartServiceCommand(); });
    action(popup, "popClose", "Close", [this] { core_->CloseService(); });
    action(popup, "popShow", "Show", [this] { core_->ShowService(true); });
    action(popup, "popHide", "Hide", [this] { core_->ShowService(false); });
    // Edit is disabled; its handler would only re-enable checks.
    action(popup, "popEdit", "Edit", [this] { core_->EnableChecks(); })->setEnabled(false);
    // Opens the viewer in the current record's CODE subfolder on today's file: "/Path=" logs
    // folder + code, then " /Filename=" + the YYMMDD date + ".adt".
    action(popup, "popLog", "Log", [this] {
        core_->EnableChecks();
        RunLogViewer("/Path=" + Installation().logsFolder + dm_.JobCtrl().vStr("CODE") + " /Filename=" +
                     DateToYYMMDD(TodayText()) + ".adt");
    });
    // Checks are turned off before the popup shows; a later grid click or the Log item turns them
    // on again.
    connect(grid_, &QWidget::customContextMenuRequested, this, [this, popup](const QPoint& at) {
        Guarded([&] { core_->DisableChecks(); });  // PopupMenuPopup
        popup->popup(grid_->viewport()->mapToGlobal(at));
    });
}

void TFormKVCtrl::RunLogViewer(const std::string& parameters) {
    // Launches kvlogv from the program folder with the given parameters.
    platform_.RunWinPgm(Installation().programFolder + "kvlogv", parameters, false);  // a failed launch is silent
}

void TFormKVCtrl::FormCreate() {
    const TInstallation& g = Installation();
    const std::string server = CorvelloSystem().serverName;
    // Records the day the log is opened for, which TimerClockTimer compares against to roll the
    // log.
    logDate_ = TodayText();
    dm_.JobCtrl().Open(g.serverType, g.sharedFolder);
    // Both job-control tables get the same filter, so the core's private copy and the grid's table
    // hold the same services.
    dm_.JobCtrl().ApplyFilter(Filter());
    privateJobCtrl_.Open(g.serverType, g.sharedFolder);
    privateJobCtrl_.ApplyFilter(Filter());
    dm_.Sys().Open(g.serverType, g.sharedFolder);
    dm_.Sys().CloseTable();
    // A per-server folder, the logs folder plus "kvctrl_" plus the server name, made before the
    // log is opened in it.
    logFolder_ = g.logsFolder + "kvctrl_" + server;
    ForceDirectory(logFolder_);
    ctrlLog_.OpenLog(g.serverType, logFolder_, DateToYYMMDD(TodayText()), false);
    core_->WriteCtrlLog(0, "Started " + g.programId + " 6.00");
    ComLog().ResetLog();
    // Service records are reset on the private table before the first grid refresh shows them.
    core_->ResetServiceRecords(privateJobCtrl_);
    setWindowTitle(QString::fromStdString("Service Configuration " + CorvelloSystem().version + "-" +
                                          CorvelloSystem().build + "   (" + server + ")"));
    // The first-check flag is set before EnableChecks starts the checking.
    core_->SetFirstCheck(true);
    pages_->setCurrentIndex(0);
    RestorePlacement(UserSettingsFile(), "kvctrl", *this);
    RefreshGrid();
    // Rows are 16 + 3 + 4 = 23 pixels high, room for the 16-pixel glyph.
    grid_->verticalHeader()->setDefaultSectionSize(16 + 3 + 4);
    // Columns are sized to the contents RefreshGrid just loaded, then the glyph column is fixed at
    // 26 and the PID column given at least 70.
    grid_->resizeColumnsToContents();
    grid_->setColumnWidth(0, 26);
    grid_->setColumnWidth(3, std::max(grid_->columnWidth(3), 70));  // room for a PID
    core_->EnableChecks();
    // The clock starts last, ticking every 1000 ms into TimerClockTimer.
    timerClock_.start();
}

void TFormKVCtrl::ShowStatusText(int panel, const std::string& text) {
    (panel == 1 ? panel1_ : panel2_)->setText(QString::fromStdString(text));
    // Events are processed without user input so the text paints during long core work while
    // clicks and keys wait.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Paints at once instead of waiting for the event loop.
void TFormKVCtrl::Repaint() { repaint(); }

void TFormKVCtrl::Minimize() { showMinimized(); }

void TFormKVCtrl::RefreshGrid() {
    // Rebuilds the rows, selects the table's current record, and shows its detail even when
    // FollowTable returned early because the row was already current.
    model_->Reload();
    FollowTable();
    ShowDetail();
}

void TFormKVCtrl::SetServiceCheckTimer(bool enabled, int intervalMs) {
    // The interval is set even when stopping, so the next start uses it.
    timerServiceCheck_.setInterval(intervalMs);
    enabled ? timerServiceCheck_.start() : timerServiceCheck_.stop();
}

void TFormKVCtrl::SetWatchdogTimer(bool enabled) { enabled ? timerCheckTimer_.start() : timerCheckTimer_.stop(); }

void TFormKVCtrl::TimerClockTimer() {
    // Before FormCreate opens the table, ticks do nothing.
    if (!dm_.JobCtrl().Active()) return;
    // The timer is stopped during the work and restarted on both the normal and the exception
    // path; the exception is rethrown to Guarded.
    timerClock_.stop();
    try {
        dm_.JobCtrl().Refresh();
        RefreshGrid();
        // When the day changes, the log is closed and reopened under the new date, then old .adt
        // files are pruned in both letter cases with the limit 60.
        if (TodayText() != logDate_ && ctrlLog_.Active()) {
            ctrlLog_.CloseTable();
            ctrlLog_.OpenLog(Installation().serverType, logFolder_, DateToYYMMDD(TodayText()), false);
            logDate_ = TodayText();
            DeleteOldFiles(logFolder_, "*.adt", 60);
            DeleteOldFiles(logFolder_, "*.ADT", 60);
        }
        // On the detail page (index 1) the clock ticks every 100 ms and refreshes the table a
        // second time; on the list page it ticks every 1000 ms.
        const int interval = pages_->currentIndex() == 1 ? 100 : 1000;
        if (interval == 100) dm_.JobCtrl().Refresh();
        if (timerClock_.interval() != interval) timerClock_.setInterval(interval);
    } catch (...) {
        timerClock_.start();
        throw;
    }
    timerClock_.start();
}

void TFormKVCtrl::SavePlacement() { kv::SavePlacement(UserSettingsFile(), "kvctrl", *this); }

void TFormKVCtrl::closeEvent(QCloseEvent* event) {
    bool accept = true;
    Guarded([&] {
        core_->DisableChecks();
        // Checks stay off while the question is open; declining turns them on again and ignores
        // the close.
        if (!ConfirmMsg("Are you sure you want close the Service Configuration?")) {
            accept = false;
            core_->EnableChecks();
            return;
        }
        // The second question is asked only while some service runs; after closing them all,
        // checks are turned off again.
        if (core_->AnyServiceRunning(dm_.JobCtrl()) && ConfirmMsg("Do you want to close all running services too?")) {
            core_->CloseAllServices();
            core_->DisableChecks();
        }
    });
    if (!accept) {
        event->ignore();
        return;
    }
    // "ended" is logged and the placement saved in their own Guarded call.
    Guarded([&] {
        core_->WriteCtrlLog(0, "ended");
        SavePlacement();
    });
    // All three timers stop before the close is accepted, so no later tick reaches the core or the
    // tables.
    timerClock_.stop();
    timerServiceCheck_.stop();
    timerCheckTimer_.stop();
    event->accept();
}

}  // namespace kv
