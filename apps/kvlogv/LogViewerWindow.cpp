/*
 * Builds the log viewer window: a folder box and a daily table list on the left, and on the right
 * a filter bar above a grid backed by LogLinesModel. Choosing a folder shows today's table, or
 * else the first one; choosing a table creates a new LogPager that keeps the current filter. The
 * grid moves through a table by pages: Qt's fetchMore loads the pages after, reaching the scroll
 * bar's top loads the pages before, and a timer loads new lines while Follow is on. Messages wait
 * in problem_, which UpdateStatus shows once in front of the status and then clears.
 */
#include "LogViewerWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>
#include <filesystem>

#include "logtext/LogCsv.h"
#include "logtext/LogFolders.h"
#include "logtext/LogLines.h"
#include "util/DateText.h"
#include "util/Exceptions.h"

namespace kv {

namespace {

// Pause between follow ticks, in milliseconds.
constexpr int kFollowMilliseconds = 500;

QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

// The caption is the name of the folder's parent directory as the path is written.
// /kv/logs/server1/ gives server1, because parent_path drops only the empty element after the
// trailing separator, whereas /kv/logs/server1 gives logs.
QString FolderCaption(const std::string& folder) {
    return QString::fromStdString(std::filesystem::path(folder).parent_path().filename().string());
}

}  // namespace

TFormLogView::TFormLogView(const std::string& path, const std::string& fileName, QWidget* parent)
    : QMainWindow(parent) {
    setObjectName("FormLogView");
    resize(1100, 600);
    auto* central = new QWidget(this);
    auto* splitter = new QSplitter(central);

    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    cboFolder_ = new QComboBox(left);
    cboFolder_->setObjectName("cboFolder");
    lstTables_ = new QListWidget(left);
    lstTables_->setObjectName("lstTables");
    leftLayout->addWidget(cboFolder_);
    leftLayout->addWidget(lstTables_);

    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    cboLevel_ = new QComboBox(right);
    cboLevel_->setObjectName("cboLevel");
    // ApplyFilter uses the item index directly as the minimum level: 0 shows all levels, 1 shows
    // warnings and errors, and 2 shows errors only.
    cboLevel_->addItems({"All levels", "Warnings and errors", "Errors"});
    edtText_ = new QLineEdit(right);
    edtText_->setObjectName("edtText");
    edtText_->setPlaceholderText("Text");
    edtFromDate_ = new QLineEdit(right);
    edtFromDate_->setObjectName("edtFromDate");
    edtFromDate_->setPlaceholderText("From MM/DD/YYYY");
    edtToDate_ = new QLineEdit(right);
    edtToDate_->setObjectName("edtToDate");
    edtToDate_->setPlaceholderText("To MM/DD/YYYY");
    // Both date boxes are made wide enough for the longer placeholder plus 16 pixels.
    for (QLineEdit* date : {edtFromDate_, edtToDate_}) date->setMinimumWidth(date->fontMetrics().horizontalAdvance("From MM/DD/YYYY") + 16);
    edtText_->setMinimumWidth(160);
    auto* btnFilter = Button(right, "btnFilter", "&Filter");
    chkFollow_ = new QCheckBox("F&ollow", right);
    chkFollow_->setObjectName("chkFollow");
    auto* btnFirst = Button(right, "btnFirst", "First");
    auto* btnLast = Button(right, "btnLast", "Last");
    auto* btnCopy = Button(right, "btnCopy", "&Copy");
    auto* btnExport = Button(right, "btnExport", "&Export...");
    for (QWidget* w : std::initializer_list<QWidget*>{cboLevel_, edtText_, edtFromDate_, edtToDate_, btnFilter, chkFollow_,
                                                      btnFirst, btnLast, btnCopy, btnExport}) {
        bar->addWidget(w);
    }
    grdLines_ = new QTableView(right);
    grdLines_->setObjectName("grdLines");
    grdLines_->setModel(&model_);
    grdLines_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdLines_->setWordWrap(false);
    grdLines_->verticalHeader()->hide();
    grdLines_->verticalHeader()->setDefaultSectionSize(grdLines_->fontMetrics().height() + 4);
    grdLines_->horizontalHeader()->setStretchLastSection(true);
    // Widths follow the column order of LogColumnCaption, and the last column stretches to fill
    // the grid.
    const int widths[kLogColumns] = {80, 70, 40, 110, 70, 520, 100};
    for (int column = 0; column < kLogColumns; ++column) grdLines_->setColumnWidth(column, widths[column]);
    rightLayout->addLayout(bar);
    rightLayout->addWidget(grdLines_);

    splitter->setStretchFactor(1, 1);
    splitter->setSizes({200, 900});
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(splitter);
    setCentralWidget(central);
    lblStatus_ = new QLabel(this);
    lblStatus_->setObjectName("lblStatus");
    statusBar()->addWidget(lblStatus_, 1);
    // Only the interval is set here; SetFollow starts and stops the timer.
    tmrFollow_.setInterval(kFollowMilliseconds);

    // Each folder item carries the full path as its data, while the caption is only for display.
    connect(cboFolder_, &QComboBox::activated, this, [this](int index) { ShowFolder(cboFolder_->itemData(index).toString().toStdString()); });
    connect(lstTables_, &QListWidget::currentTextChanged, this, [this](const QString& table) {
        // Ignores the empty text of a cleared list and a reselection of the table already shown.
        // Changes made in code happen under a QSignalBlocker, so they never reach this handler.
        if (!table.isEmpty() && table.toStdString() != TableName()) ShowTable(table.toStdString());
    });
    connect(cboLevel_, &QComboBox::activated, this, [this] { ApplyFilter(); });
    for (QLineEdit* edit : {edtText_, edtFromDate_, edtToDate_}) connect(edit, &QLineEdit::returnPressed, this, [this] { ApplyFilter(); });
    connect(btnFilter, &QPushButton::clicked, this, [this] { ApplyFilter(); });
    connect(chkFollow_, &QCheckBox::toggled, this, [this](bool on) { SetFollow(on); });
    connect(&tmrFollow_, &QTimer::timeout, this, [this] { FollowTick(); });
    // First turns Follow off before going to the start. A follow tick reads on until the pager is
    // at its end, so it would otherwise pull the whole rest of the table in after the first page.
    auto first = [this] {
        chkFollow_->setChecked(false);
        model_.ShowFirst();
        grdLines_->scrollToTop();
        UpdateStatus();
    };
    // Last leaves the Follow setting as it is.
    auto last = [this] {
        model_.ShowLast();
        ShowEnd();
    };
    connect(btnFirst, &QPushButton::clicked, this, first);
    connect(btnLast, &QPushButton::clicked, this, last);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Home), this), &QShortcut::activated, this, first);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_End), this), &QShortcut::activated, this, last);
    connect(btnCopy, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(QString::fromStdString(ShownCsv()));
        Report(tr("Copied as CSV"));
    });
    connect(btnExport, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getSaveFileName(this, "Export as CSV", QString::fromStdString(TableName()) + ".csv",
                                                          "CSV files (*.csv)");
        if (!file.isEmpty()) ExportCsv(file);
    });
    // Scrolled to the top: the page before, once the move that got there is done (a reset passes
    // the top on its way to the end). Qt asks the model for the page after at the bottom.
    connect(grdLines_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // The queued call runs after the current scroll has finished. LoadOlderAtTop checks the
        // position again at that point, so a top passed on the way elsewhere loads nothing.
        if (value == grdLines_->verticalScrollBar()->minimum()) QMetaObject::invokeMethod(this, [this] { LoadOlderAtTop(); }, Qt::QueuedConnection);
    });
    // Rows dropped at the start as the window moves on: the rows in sight stay in sight.
    connect(&model_, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int firstRow, int) {
        // Only removals from the start, as in LoadNewer's overflow, record the top visible row.
        // Removals from the end leave -1, so the rowsRemoved handler does nothing for them.
        topRowBeforeDrop_ = firstRow == 0 ? grdLines_->rowAt(0) : -1;
    });
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int firstRow, int lastRow) {
        // lastRow + 1 is the number of rows dropped; for example, removing rows 0-63 gives 64.
        if (firstRow == 0 && topRowBeforeDrop_ >= 0) KeepTopRow(lastRow + 1);
    });
    connect(&model_, &QAbstractItemModel::rowsInserted, this, [this] { UpdateStatus(); });

    // The combo is set to the start folder by matching its data. A given fileName then picks the
    // table, and a name that cannot be found is shown in the status instead of stopping the
    // window.
    const std::string folder = StartFolder(path);
    for (const std::string& f : LogFolders(path)) cboFolder_->addItem(FolderCaption(f), QString::fromStdString(f));
    cboFolder_->setCurrentIndex(cboFolder_->findData(QString::fromStdString(folder)));
    ShowFolder(folder);
    if (!fileName.empty()) {
        try {
            ShowTable(FindLogTable(folder, fileName));
        } catch (const EVeltError& error) {
            problem_ = QString::fromStdString(error.what());
            UpdateStatus();
        }
    }
}

std::string TFormLogView::Folder() const { return cboFolder_->currentData().toString().toStdString(); }

std::string TFormLogView::TableName() const { return model_.Pager() ? model_.Pager()->TableName() : std::string(); }

QString TFormLogView::StatusText() const { return lblStatus_->text(); }

// Fills the table list with signals blocked, so filling it does not open each table in turn. The
// table shown is then today's, matched by its YYMMDD name, if present, or else the first in the
// list.
void TFormLogView::ShowFolder(const std::string& folder) {
    const std::vector<std::string> tables = DailyLogTables(folder);
    {
        const QSignalBlocker quiet(lstTables_);
        lstTables_->clear();
        for (const std::string& table : tables) lstTables_->addItem(QString::fromStdString(table));
    }
    const std::string today = DateToYYMMDD(TodayText());
    const bool hasToday = std::find(tables.begin(), tables.end(), today) != tables.end();
    // With no tables, the model is emptied and the title names only the folder.
    if (tables.empty()) {
        model_.SetPager(nullptr);
        setWindowTitle("Log Viewer - " + QString::fromStdString(folder));
        UpdateStatus();
    } else {
        ShowTable(hasToday ? today : tables.front());
    }
}

void TFormLogView::ShowTable(const std::string& tableName) {
    try {
        // The new pager takes over the current pager's filter, so a filter stays in place when
        // moving to another day. With no current pager, the default filter is used.
        auto pager = std::make_unique<LogPager>(Folder(), tableName);
        pager->SetFilter(model_.Pager() ? model_.Pager()->Filter() : LogFilter{});
        model_.SetPager(std::move(pager));
    } catch (const std::exception& error) {
        model_.SetPager(nullptr);
        problem_ = QString::fromStdString(error.what());
        UpdateStatus();
        return;
    }
    {
        // Selecting the item in code with signals blocked keeps currentTextChanged from calling
        // ShowTable a second time.
        const QSignalBlocker quiet(lstTables_);
        const auto found = lstTables_->findItems(QString::fromStdString(tableName), Qt::MatchExactly);
        if (!found.isEmpty()) lstTables_->setCurrentItem(found.front());
    }
    setWindowTitle("Log Viewer - " + QString::fromStdString(Folder() + tableName) + ".ADT");
    ShowEnd();
}

void TFormLogView::ApplyFilter() {
    LogFilter filter;
    filter.minimumLevel = cboLevel_->currentIndex();
    filter.text = edtText_->text().toStdString();
    filter.fromDate = edtFromDate_->text().toStdString();
    filter.toDate = edtToDate_->text().toStdString();
    try {
        model_.SetFilter(filter);
    } catch (const EVeltError& error) {
        problem_ = QString::fromStdString(error.what());
        UpdateStatus();
        return;
    }
    ShowEnd();
}

// Gives the CSV of the selected rows, or of every line in the pager's window when nothing is
// selected. Lines outside the window are never included; the sort puts the selected rows in grid
// order.
std::string TFormLogView::ShownCsv() const {
    std::vector<LogLine> lines;
    if (!model_.Pager()) return LogCsv(lines);
    const auto& shown = model_.Pager()->Lines();
    QModelIndexList selected = grdLines_->selectionModel()->selectedRows();
    if (selected.isEmpty()) return LogCsv({shown.begin(), shown.end()});
    std::sort(selected.begin(), selected.end());
    for (const QModelIndex& index : selected) lines.push_back(shown[static_cast<size_t>(index.row())]);
    return LogCsv(lines);
}

bool TFormLogView::ExportCsv(const QString& fileName) {
    QFile file(fileName);
    const std::string csv = ShownCsv();
    // A failure to open the file, or a short write, reports the reason in the status and returns
    // false.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(csv.data(), static_cast<qint64>(csv.size())) != static_cast<qint64>(csv.size())) {
        Report("Cannot write " + fileName + ": " + file.errorString());
        return false;
    }
    Report("Exported to " + fileName);
    return true;
}

// Turning Follow on jumps to the last page first, so the ticks only add lines after what is
// already shown. Turning it off only stops the timer.
void TFormLogView::SetFollow(bool on) {
    if (on) {
        tmrFollow_.start();
        model_.ShowLast();
        ShowEnd();
    } else {
        tmrFollow_.stop();
    }
    UpdateStatus();
}

void TFormLogView::LoadOlderAtTop() {
    QScrollBar* scroll = grdLines_->verticalScrollBar();
    // Does nothing if the bar has moved since the queued call, if no table is shown, or if the
    // window already starts at the table's first line.
    if (scroll->value() != scroll->minimum() || !model_.Pager() || model_.Pager()->AtStart()) return;
    if (const size_t added = model_.LoadOlder()) {
        grdLines_->doItemsLayout();  // the new rows' places before the scroll
        // Scrolls so the row that was on top stays on top. With 64 rows added, the old row 0 is
        // now row 64.
        grdLines_->scrollTo(model_.index(static_cast<int>(added), 0), QAbstractItemView::PositionAtTop);
    }
    UpdateStatus();
}

void TFormLogView::ShowEnd() {
    // A grid taller than a page gets the pages before until it is full (there is nothing to
    // scroll up to otherwise).
    const int rowHeight = std::max(1, grdLines_->verticalHeader()->defaultSectionSize());
    // Each pass loads one older page and stops when the rows fill the viewport, the table start is
    // reached, or a load adds nothing. For example, with 20-pixel rows, a 600-pixel viewport wants
    // 30 rows.
    while (model_.Pager() && !model_.Pager()->AtStart() && model_.rowCount() * rowHeight < grdLines_->viewport()->height() &&
           model_.LoadOlder() > 0) {
    }
    grdLines_->scrollToBottom();
    UpdateStatus();
}

// Reads every line written since the last tick, page by page, until the pager is at its end. The
// view follows to the bottom only if it was already there, so a user who has scrolled up stays
// put. Rows dropped at the start are handled by the rowsRemoved handler.
void TFormLogView::FollowTick() {
    if (!model_.Pager()) return;
    QScrollBar* scroll = grdLines_->verticalScrollBar();
    const bool atBottom = scroll->value() == scroll->maximum();
    do {
        model_.LoadNewer();
    } while (!model_.Pager()->AtEnd());
    if (atBottom) grdLines_->scrollToBottom();
    UpdateStatus();
}

void TFormLogView::KeepTopRow(int removed) {
    grdLines_->doItemsLayout();
    // Row numbers have fallen by removed, so the former top row is now topRowBeforeDrop_ -
    // removed, or 0 if it was among those dropped; a top row of 70 with 64 dropped becomes row 6.
    // The marker is then reset to -1.
    grdLines_->scrollTo(model_.index(std::max(0, topRowBeforeDrop_ - removed), 0), QAbstractItemView::PositionAtTop);
    topRowBeforeDrop_ = -1;
}

void TFormLogView::Report(const QString& text) {
    problem_ = text;
    UpdateStatus();
}

// Builds text such as "PATH.ADT: 128 lines shown, more before, following". A pending message is
// put in front once and then cleared, so it shows only until the next update.
void TFormLogView::UpdateStatus() {
    QString text;
    if (const LogPager* pager = model_.Pager()) {
        text = QString::fromStdString(Folder() + pager->TableName()) + ".ADT: " + QString::number(pager->Lines().size()) + " lines shown";
        if (!pager->AtStart()) text += ", more before";
        if (!pager->AtEnd()) text += ", more after";
        if (tmrFollow_.isActive()) text += ", following";
    } else {
        text = "No log table in " + QString::fromStdString(Folder());
    }
    if (!problem_.isEmpty()) text = problem_ + " | " + text;
    problem_.clear();
    lblStatus_->setText(text);
}

}  // namespace kv
