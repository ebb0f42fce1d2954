/*
 * Builds and runs the record-maintenance dialog: a Lookup page with a grid over the table, and a
 * Main page (plus any added pages) where one record is edited. Table1 and DataSource1 are shared
 * throughout; BindTable sets them, and the grid model and record label follow the data source's
 * listeners. FormCreate opens the tables, and showEvent then runs FormActivate once. Each leaving
 * command goes through SaveAndLeave, which plans whether to ask, save or drop and where to go.
 * switching_ marks page and row changes the code makes itself, so their signals are not taken as
 * operator actions.
 */
#include "maint/FileMaintWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <optional>

#include "dialogs/DesktopInfo.h"
#include "dialogs/ExceptionHandler.h"
#include "dialogs/WindowPlacement.h"
#include "data/AdsError.h"
#include "maint/FilterDialog.h"
#include "maint/FindBar.h"
#include "maint/GridLayout.h"
#include "maint/GridSort.h"
#include "maint/HintTimings.h"
#include "maint/MaintEntryPoints.h"
#include "maint/MaintLog.h"
#include "maint/SaveDialog.h"
#include "maint/SaveFlow.h"
#include "util/Dialogs.h"
#include "util/Exceptions.h"
#include "util/IniFile.h"
#include "util/ScopeExit.h"
#include "util/StrUtil.h"

namespace kv {

namespace {
// The message shared by editing, changing page and deleting when another program holds the record.
constexpr const char* kRecordInUse = "Record is in-use by another program";

// Runs a handler under the wait cursor, restored in every case.
template <typename F>
void WithWaitCursor(F&& work) {
    // The cursor object is a local, so it is restored even when work throws.
    const WaitCursor wait;
    work();
}
}  // namespace

TFormFileMnt::TFormFileMnt(QWidget* parent) : QDialog(parent) {
    setObjectName("FormFileMnt");
    // Title, system menu and close box only: without CustomizeWindowHint the window manager is
    // asked for the dialog's default decorations, minimize and maximize boxes among them.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowTitleHint);
    resize(734, 479);
    setMinimumSize(720, 440);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(176, 203, 240));
    setPalette(palette);
    // Needed for the palette's window colour to be painted as the background.
    setAutoFillBackground(true);
    setFont(QFont("Segoe UI", font().pointSize()));

    auto* layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget;
    PageControl1->setObjectName("PageControl1");
    layout->addWidget(PageControl1);
    BuildLookupPage();
    TabSheetMain = new QWidget;
    TabSheetMain->setObjectName("TabSheetMain");
    mainLayout_ = new QFormLayout(TabSheetMain);
    PageControl1->addTab(TabSheetMain, "Main");
    BuildButtons();
    // The panel is built with this window as its parent, then looked up by name and placed under
    // the pages.
    layout->addWidget(findChild<QWidget*>("pnlButtons"));
    BuildMenus();
    layout->setMenuBar(MainMenu);
    // While switching_ is set the code is changing the page itself; only the operator's tab clicks
    // reach PageControl1Change.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        if (!switching_) Guarded([&] { PageControl1Change(); });
    });
    connect(this, &QDialog::finished, this, &TFormFileMnt::closed);
    // Record moves and data changes both refresh the record counter.
    recordListener_ = DataSource1.OnRecordChange([this] { DataSource1DataChange(); });
    dataListener_ = DataSource1.OnDataChange([this] { DataSource1DataChange(); });
}

TFormFileMnt::~TFormFileMnt() {
    DataSource1.RemoveListener(recordListener_);
    DataSource1.RemoveListener(dataListener_);
    delete cxGridView;  // before the data source it listens to
    cxGridView = nullptr;
}

void TFormFileMnt::BuildLookupPage() {
    TabSheetLookup = new QWidget;
    TabSheetLookup->setObjectName("TabSheetLookup");
    auto* page = new QVBoxLayout(TabSheetLookup);

    pnlRecords = new QWidget;
    pnlRecords->setObjectName("pnlRecords");
    auto* records = new QHBoxLayout(pnlRecords);
    records->setContentsMargins(0, 0, 0, 0);
    lblRecords = new QLabel;
    lblRecords->setObjectName("lblRecords");
    records->addWidget(lblRecords);
    records->addStretch();
    auto* navigator = new QWidget;
    navigator->setObjectName("DBNavigator");
    auto* nav = new QHBoxLayout(navigator);
    nav->setContentsMargins(0, 0, 0, 0);
    const struct {
        const char* name;
        const char* text;
        // A pointer to the table's move method, so one loop builds all five buttons.
        void (TKstAdsTable::*move)();
    } moves[] = {{"nbFirst", "|<", &TKstAdsTable::First}, {"nbPrior", "<", &TKstAdsTable::Prior},
                 {"nbNext", ">", &TKstAdsTable::Next},    {"nbLast", ">|", &TKstAdsTable::Last},
                 {"nbRefresh", "Refresh", &TKstAdsTable::Refresh}};
    for (const auto& m : moves) {
        auto* b = new QToolButton;
        b->setObjectName(m.name);
        b->setText(m.text);
        // Each button captures its own move by value.
        connect(b, &QToolButton::clicked, this, [this, move = m.move] {
            Guarded([this, move] {
                if (!Table1) return;
                std::invoke(move, *Table1);
                // A move that ends past the end with no current record (RecNo 0) steps back to the
                // last record; one past the start steps to the first.
                if (Table1->Eof() && Table1->RecNo() == 0) Table1->Last();  // stays on the last record
                if (Table1->Bof() && Table1->RecNo() == 0) Table1->First();
            });
        });
        nav->addWidget(b);
    }
    records->addWidget(navigator);
    chkShowInactive = new QCheckBox("Show inactive records");
    chkShowInactive->setObjectName("chkShowInactive");
    // Hidden until a subclass shows it; SetFilter1Click and ClearFilter1Click treat a visible box
    // as "this window hides inactive records".
    chkShowInactive->hide();
    connect(chkShowInactive, &QCheckBox::clicked, this, [this] { Guarded([&] { ApplyInactiveFilter(false); }); });
    records->addWidget(chkShowInactive);
    page->addWidget(pnlRecords);

    cxGrid = new QTableView;
    cxGrid->setObjectName("cxGrid");
    cxGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);  // rows to copy; the current row is the record
    cxGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid->verticalHeader()->setDefaultSectionSize(20);
    cxGrid->verticalHeader()->hide();
    cxGrid->horizontalHeader()->setStretchLastSection(true);  // the grid fills the window's width
    cxGrid->setTabKeyNavigation(false);  // Tab leaves the grid for the next control, as in any dialog
    cxGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // Key presses in the grid are handled in eventFilter (copy, Delete, Ctrl+Home/End, Enter).
    cxGrid->installEventFilter(this);
    connect(cxGrid, &QTableView::doubleClicked, this, [this] { Guarded([&] { btnEditClick(); }); });
    cxGrid->horizontalHeader()->setSectionsClickable(true);
    cxGrid->horizontalHeader()->setSectionsMovable(true);
    connect(cxGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { Guarded([&] { GridHeaderClick(section); }); });
    page->addWidget(cxGrid, 1);
    pnlFind = new FindBar;
    connect(pnlFind, &FindBar::findRequested, this, [this](bool forward) { Guarded([&] { FindInGrid(forward); }); });
    connect(pnlFind, &FindBar::found, this, [this](long long recNo) {
        Guarded([&] {
            // The found record is moved to only in browse, so a find never leaves a record being
            // edited.
            if (Table1 && Table1->Active() && Table1->State() == TDataSetState::dsBrowse) Table1->GetRec(recNo);
        });
    });
    page->addWidget(pnlFind);

    auto* search = new QWidget;
    search->setObjectName("pnlSearch");
    auto* row = new QHBoxLayout(search);
    row->setContentsMargins(0, 0, 0, 0);
    lblSearch = new QLabel("Search For");
    edtSearch = new QLineEdit;
    edtSearch->setObjectName("edtSearch");
    edtSearch->installEventFilter(this);
    connect(edtSearch, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Text is upper-cased as it is typed; the cursor is read first because setText moves it to
        // the end.
        if (text != text.toUpper()) {
            const int at = edtSearch->cursorPosition();
            edtSearch->setText(text.toUpper());
            edtSearch->setCursorPosition(at);
        }
    });
    lblSortBy = new QLabel("Search Field / Sort By");
    cboSortBy = new QComboBox;
    cboSortBy->setObjectName("cboSortBy");
    // activated fires only for the operator's choice, not for setCurrentIndex, so ShowCurrentIndex
    // does not set the index again.
    connect(cboSortBy, &QComboBox::activated, this, [this] { Guarded([&] { cboSortByChange(); }); });
    row->addWidget(lblSearch);
    row->addWidget(edtSearch, 1);
    row->addWidget(lblSortBy);
    row->addWidget(cboSortBy);
    page->addWidget(search);
    PageControl1->addTab(TabSheetLookup, "Lookup");
}

void TFormFileMnt::BuildButtons() {
    auto* panel = new QWidget(this);
    panel->setObjectName("pnlButtons");
    auto* row = new QHBoxLayout(panel);
    // A null handler leaves the button unconnected; autoDefault is off so that only Save, made the
    // default below, takes Enter.
    auto button = [&](QPushButton*& b, const char* name, const QString& text, const QString& hint, void (TFormFileMnt::*handler)()) {
        b = new QPushButton(text);
        b->setObjectName(name);
        b->setAutoDefault(false);
        if (!hint.isEmpty()) b->setToolTip(hint);
        if (handler) connect(b, &QPushButton::clicked, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
        row->addWidget(b);
    };
    button(btnNew, "btnNew", "&New", "Click to enter a new record.", &TFormFileMnt::btnNewClick);
    button(btnSearch, "btnSearch", "Sea&rch",
           "Click to search for the text specified in the \"Search\" box above, or press Enter to start the search.",
           &TFormFileMnt::btnSearchClick);
    button(btnEdit, "btnEdit", "&Edit", "Click to edit the currently selected (highlighted) record.", &TFormFileMnt::btnEditClick);
    button(btnDelete, "btnDelete", "&Delete", "Click to delete the currently selected (highlighted) record.",
           &TFormFileMnt::btnDeleteClick);
    row->addStretch();
    button(btnSave, "btnSave", "Save (F10)", {}, &TFormFileMnt::btnSaveClick);
    btnSave->setDefault(true);
    button(btnLookup, "btnLookup", "Lookup (F6)", {}, &TFormFileMnt::actLookupExecute);
    button(btnPrevious, "btnPrevious", "Previous (F7)", {}, &TFormFileMnt::actPreviousExecute);
    button(btnNext, "btnNext", "Next (F8)", {}, &TFormFileMnt::actNextExecute);
    button(btnClose, "btnClose", "Exit (F12)", {}, &TFormFileMnt::actCloseExecute);

    auto action = [&](QAction*& a, const char* name, const QString& caption, Qt::Key key, void (TFormFileMnt::*handler)()) {
        a = new QAction(caption, this);
        a->setObjectName(name);
        a->setShortcut(key);
        // WindowShortcut makes the keys work from any control of this window, on either page.
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
        addAction(a);
    };
    action(actLookup, "actLookup", "Lookup (F6)", Qt::Key_F6, &TFormFileMnt::actLookupExecute);
    action(actPrevious, "actPrevious", "Previous (F7)", Qt::Key_F7, &TFormFileMnt::actPreviousExecute);
    action(actNext, "actNext", "Next (F8)", Qt::Key_F8, &TFormFileMnt::actNextExecute);
    action(actClose, "actClose", "Close (F12)", Qt::Key_F12, &TFormFileMnt::actCloseExecute);
    // Ctrl+F opens the find bar; the key search box is reached by the Search button or a click.
    auto* find = new QAction("Find", this);
    find->setObjectName("actFind");
    find->setShortcut(QKeySequence::Find);
    find->setShortcutContext(Qt::WindowShortcut);
    connect(find, &QAction::triggered, this, [this] {
        // Opens only on the Lookup page with a table bound.
        if (OnLookupPage() && Table1) pnlFind->Open();
    });
    addAction(find);
    const struct {
        const char* name;
        QKeySequence key;
        bool forward;
    } finds[] = {{"actFindNext", QKeySequence(Qt::Key_F3), true}, {"actFindPrevious", QKeySequence(Qt::SHIFT | Qt::Key_F3), false}};
    for (const auto& f : finds) {
        auto* a = new QAction(this);
        a->setObjectName(f.name);
        a->setShortcut(f.key);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, [this, forward = f.forward] { Guarded([&] { FindInGrid(forward); }); });
        addAction(a);
    }
}

void TFormFileMnt::FindInGrid(bool forward) {
    if (!Table1 || !cxGridView || !OnLookupPage()) return;
    // With no find text the bar is opened for one to be typed instead of searching.
    if (pnlFind->Text().isEmpty()) {
        pnlFind->Open();
        return;
    }
    std::vector<int> fields;
    const QHeaderView* header = cxGrid->horizontalHeader();
    // Fields are gathered in the order the columns are shown, after any the operator dragged,
    // skipping columns whose field the table lacks.
    for (int v = 0; v < header->count(); ++v) {
        if (const int at = Table1->FieldIndex(cxGridView->FieldOfColumn(header->logicalIndex(v))); at >= 0) fields.push_back(at);
    }
    pnlFind->show();
    pnlFind->Find(*Table1, std::move(fields), forward);
}

QAction* TFormFileMnt::MenuItem(QMenu* menu, const char* name, const QString& caption, void (TFormFileMnt::*handler)(),
                               const QString& hint) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    if (!hint.isEmpty()) {
        a->setToolTip(hint);
        a->setStatusTip(hint);
    }
    // Every menu handler runs under Guarded.
    connect(a, &QAction::triggered, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
    return a;
}

void TFormFileMnt::BuildMenus() {
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName("MainMenu");
    QMenu* file = MainMenu->addMenu("&File");
    file->setToolTipsVisible(true);
    mnuNew_ = MenuItem(file, "New1", "&New", &TFormFileMnt::btnNewClick);
    mnuEdit_ = MenuItem(file, "Edit1", "&Edit", &TFormFileMnt::btnEditClick);
    mnuDelete_ = MenuItem(file, "Delete1", "&Delete", &TFormFileMnt::btnDeleteClick);
    mnuSave_ = MenuItem(file, "Save1", "&Save", &TFormFileMnt::Save1Click);
    mnuSave_->setShortcut(Qt::Key_F10);
    mnuSave_->setShortcutContext(Qt::WindowShortcut);
    // Added to the window as well, so F10 works while the menu is closed.
    addAction(mnuSave_);
    MenuItem(file, "Exit1", "E&xit", &TFormFileMnt::Exit1Click);
    file->addSeparator();
    MenuItem(file, "Clonecurrentrecord1", "&Clone current record", &TFormFileMnt::Clonecurrentrecord1Click,
             "Allows you to copy the current record to a new record.  Will prompt you to enter a code for the new record.");
    MenuItem(file, "Import1", "&Import from Corvello formatted file ...", &TFormFileMnt::Import1Click,
             "Allows you to import records into this table from a text file that is in Corvello export (\".exp\") format.");
    MenuItem(file, "ExportAll1", "Export all records to Corvello formatted file...", &TFormFileMnt::ExportAll1Click,
             "Allows you to export all the records in the table to a Corvello export text file.  File will have an "
             "extension of \".exp\".");
    MenuItem(file, "ExportSelectedRecord1", "Export selected record to Corvello formatted file ...",
             &TFormFileMnt::ExportSelectedRecord1Click,
             "Allows you to export the currently selected record to a Corvello export text file.  If the file already "
             "exists, the record will be appended to the file.");
    MenuItem(file, "ExportasCSVfile1", "Export all records as CSV file ...", &TFormFileMnt::ExportasCSVfile1Click);
    MenuItem(file, "ImportCsv1", "Import from CSV file ...", &TFormFileMnt::ImportCsv1Click,
             "Adds and updates records from a CSV file whose header names the fields; shows what it will do first.");
    file->addSeparator();
    MenuItem(file, "DeleteDuplicates1", "Delete d&uplicates", &TFormFileMnt::DeleteDuplicates1Click);
    MenuItem(file, "Globaledit1", "Global edit", &TFormFileMnt::Globaledit1Click);

    QMenu* options = MainMenu->addMenu("&Options");
    options->setToolTipsVisible(true);
    mnuHideDeleted_ = MenuItem(options, "HideDeletedRecords1", "&Hide Deleted Records", &TFormFileMnt::HideDeletedRecords1Click,
                               "Controls whether or not \"deleted\" records will appear in the Lookup grid.  Deleted records "
                               "are not physically removed from the table until a \"Pack\" operation is done.");
    mnuConfirmOnAdd_ = MenuItem(options, "ConfirmOnAdd", "Confirm on add of new record", &TFormFileMnt::ConfirmOnAddClick,
                                "Controls whether a dialog box will appear after entering a new record asking to confirm "
                                "the addition of the record.  Default is false.");
    mnuLookupAfterAdd_ = MenuItem(options, "DisplayLookupAfterAdd", "Display lookup after adding new record",
                                  &TFormFileMnt::DisplayLookupAfterAddClick,
                                  "Controls whether or not the Lookup page is displayed after adding records.  If many "
                                  "records will be added at a time, then uncheck this to make adding records faster.");
    // The three options are check marks; hiding deleted records and showing lookup after an add
    // start ticked.
    for (QAction* a : {mnuHideDeleted_, mnuConfirmOnAdd_, mnuLookupAfterAdd_}) a->setCheckable(true);
    mnuHideDeleted_->setChecked(true);
    mnuLookupAfterAdd_->setChecked(true);
    MenuItem(options, "SetFilter1", "Set &Filter", &TFormFileMnt::SetFilter1Click);
    MenuItem(options, "ClearFilter1", "&Clear Filter", &TFormFileMnt::ClearFilter1Click);

    QMenu* help = MainMenu->addMenu("Help");
    MenuItem(help, "SystemManagerGuide1", "System Manager Guide", &TFormFileMnt::SystemManagerGuide1Click);

    PopupMenuLookup = new QMenu(this);
    PopupMenuLookup->setObjectName("PopupMenuLookup");
    MenuItem(PopupMenuLookup, "popEdit", "Edit", &TFormFileMnt::btnEditClick);
    MenuItem(PopupMenuLookup, "popClone", "Clone", &TFormFileMnt::Clonecurrentrecord1Click);
    MenuItem(PopupMenuLookup, "popDelete", "Delete", &TFormFileMnt::btnDeleteClick);
    MenuItem(PopupMenuLookup, "popExport", "Export", &TFormFileMnt::ExportSelectedRecord1Click);
    connect(cxGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenuLookup->popup(cxGrid->viewport()->mapToGlobal(at)); });
}

bool TFormFileMnt::HideDeletedRecords() const { return mnuHideDeleted_->isChecked(); }
bool TFormFileMnt::ConfirmOnAdd() const { return mnuConfirmOnAdd_->isChecked(); }
bool TFormFileMnt::DisplayLookupAfterAdd() const { return mnuLookupAfterAdd_->isChecked(); }
QFormLayout* TFormFileMnt::MainLayout() const { return mainLayout_; }
bool TFormFileMnt::OnLookupPage() const { return PageControl1->currentWidget() == TabSheetLookup; }

QWidget* TFormFileMnt::AddPage(const QString& caption) {
    auto* page = new QWidget;
    PageControl1->addTab(page, caption);
    return page;
}

void TFormFileMnt::BindTable(TKstAdsTable& table) {
    // The table and data source are replaced on every call.
    Table1 = &table;
    DataSource1.SetDataSet(&table);
    // The model is built once; a later call reloads it for the new table.
    if (!cxGridView) {
        cxGridView = new TableGridModel(DataSource1);
        cxGrid->setModel(cxGridView);
        // When the model moves its current row (the table moved), the grid's selection follows and
        // the counter is updated.
        connect(cxGridView, &TableGridModel::currentRowChanged, this, [this](int row) {
            SyncGridRow(row);
            DataSource1DataChange();
        });
        connect(cxGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
            // Rows selected by SyncGridRow are skipped through switching_; an operator's row
            // change moves the table only in browse and only to a different, real record.
            if (switching_ || !current.isValid() || !Table1) return;
            Guarded([&] {
                const long long recNo = cxGridView->RecNoOfRow(current.row());
                if (recNo != 0 && recNo != Table1->RecNo() && Table1->State() == TDataSetState::dsBrowse) DataSource1.GoTo(recNo);
            });
        });
    } else {
        cxGridView->Reload();
    }
}

void TFormFileMnt::SetGridColumns(std::vector<TableGridModel::Column> columns) {
    if (!cxGridView) return;
    std::vector<int> widths;
    for (const auto& c : columns) widths.push_back(c.width);
    cxGridView->SetColumns(std::move(columns));
    for (size_t i = 0; i < widths.size(); ++i) {
        // A width of 0 or less keeps the view's width; any other is raised to at least the
        // caption's width so the title is not cut.
        if (widths[i] > 0) cxGrid->setColumnWidth(static_cast<int>(i), std::max(widths[i], TitleWidth(*cxGrid, static_cast<int>(i))));
    }
}

void TFormFileMnt::SyncGridRow(int row) {
    if (row < 0 || !cxGrid->selectionModel()) return;
    // The old value is restored rather than cleared, so a call made inside another switch keeps
    // the outer flag.
    const bool was = switching_;
    switching_ = true;
    const QModelIndex index = cxGridView->index(row, 0);
    // Selection is set only when the row differs, so a multi-row selection is not reset by a
    // refresh of the same row.
    if (cxGrid->currentIndex().row() != row) {
        cxGrid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    cxGrid->scrollTo(index);
    switching_ = was;
}

void TFormFileMnt::FocusGrid() {
    if (OnLookupPage()) cxGrid->setFocus();
}

// --- Creation ---------------------------------------------------------------------------------

void TFormFileMnt::FormCreate() {
    {
        // A window whose tables did not open is left bound to nothing and disabled.
        ScopeExit unbind([&] {
            // Runs only when OpenTables throws: the window is left bound to nothing and disabled.
            // Release below cancels it on success.
            DataSource1.SetDataSet(nullptr);
            setEnabled(false);
        });
        WithWaitCursor([&] { OpenTables(); });
        unbind.Release();
    }
    AfterCreate();
    ActivatePage(TabSheetLookup);
    previousPage_ = TabSheetLookup;
    cboSortBy->clear();
    // Without a table or any declared index, sorting is hidden.
    if (!Table1 || Table1->IndexDefNames().empty()) {
        cboSortBy->hide();
        lblSortBy->hide();
    } else {
        // The declared indexes in their order; the table keeps the index it was opened with.
        for (const std::string& name : Table1->IndexDefNames()) cboSortBy->addItem(QString::fromStdString(name));
        // "NATURAL" is always the last item; cboSortByChange and ShowCurrentIndex take the last
        // index as natural order.
        cboSortBy->addItem("NATURAL");
        cboSortBy->setCurrentIndex(0);
    }
    mnuHideDeleted_->setChecked(true);
    RestoreGridLayout();
    ShowSortIndicator();
    DataSource1DataChange();
    // FormActivate is deferred until the window is first shown.
    activationPending_ = true;
    ApplyHintTimings();
    // The day's maintenance log is opened here, so that the first action of the window is logged.
    InitMaintLogFile();
}

void TFormFileMnt::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    cxGrid->setFocus();
    // Runs once: FormActivate clears the flag, so a later show does not repeat it.
    if (activationPending_) Guarded([&] { FormActivate(); });
}

void TFormFileMnt::FormActivate() {
    activationPending_ = false;
    UpdateCommandButtons();
    // A key set through SetEditKey opens the window straight into editing that record, with Lookup
    // disabled; an unindexed table skips it.
    if (!editKey_.empty() && Table1 && !Table1->IndexDefNames().empty()) {
        btnLookup->setEnabled(false);
        Table1->FindPriKey({editKey_});
        btnEditClick();
    }
}

void TFormFileMnt::SetEditKey(const std::string& key) { editKey_ = key; }

// --- Pages and buttons ------------------------------------------------------------------------

void TFormFileMnt::ActivatePage(QWidget* page) {
    const bool was = switching_;
    switching_ = true;
    // With switching_ set, currentChanged does not run PageControl1Change.
    PageControl1->setCurrentWidget(page);
    switching_ = was;
}

void TFormFileMnt::UpdateCommandButtons() {
    const bool lookup = OnLookupPage();
    // The Lookup page shows New, Search, Edit and Delete; the edit pages show Save, Lookup,
    // Previous and Next. Close shows on both.
    for (QPushButton* b : {btnNew, btnSearch, btnEdit, btnDelete}) b->setHidden(!lookup);
    for (QPushButton* b : {btnSave, btnLookup, btnPrevious, btnNext}) b->setHidden(lookup);
    mnuNew_->setEnabled(lookup);
    mnuEdit_->setEnabled(lookup);
    mnuDelete_->setEnabled(lookup);
    mnuSave_->setEnabled(!lookup);
    UpdateCaption(lookup);
    if (lookup) {
        cxGrid->setFocus();
        edtSearch->clear();
    }
    PageShown();
    btnClose->setText(lookup ? "Exit (F12)" : "Cancel (F12)");
    // Read by keyPressEvent: Escape closes the window only on the Lookup page.
    escapeCloses_ = lookup;
    emit pageOrRecordChanged();
}

void TFormFileMnt::UpdateCaption(bool onLookupPage) {
    if (!Table1) return;
    // The Lookup page shows only the table; edit pages add the current key when it is not blank.
    std::string caption = "Table: " + GetToken(Table1->TableName(), 1, '.');
    if (!onLookupPage) {
        const std::string key = KeyDisplayText(Table1->CurrentKey());
        if (!Trim(key).empty()) caption += "    Key: " + Trim(key);
    }
    setWindowTitle(QString::fromStdString(caption));
}

void TFormFileMnt::ShowRecord() {
    if (!Table1) return;
    const std::string name = UpperCase(Table1->TableName());
    // Only these two tables log each record opened; names are compared in upper case.
    if (name == "MPI.ADT" || name == "ORDERS.ADT") WriteMaintLog("ACCESSED", true);
}

void TFormFileMnt::ShowLookupPage() {
    LeaveEditState();
    ActivatePage(TabSheetLookup);
    previousPage_ = TabSheetLookup;
    UpdateCommandButtons();
    if (Table1) {
        // Refreshed so the grid shows what was posted; ClearSavedKey pairs with SaveKey when
        // editing began.
        Table1->Refresh();
        Table1->ClearSavedKey();
    }
}

// A record left in edit without changes is let go (its lock released); changes are posted.
void TFormFileMnt::LeaveEditState() {
    if (!Table1 || Table1->State() == TDataSetState::dsBrowse || Table1->State() == TDataSetState::dsInactive) return;
    // Posting keeps changes; cancelling an unchanged record releases its lock.
    if (Table1->Modified()) Table1->Post();
    else Table1->Cancel();
}

void TFormFileMnt::RequireField(QWidget* page, QWidget* edit, const std::string& caption) {
    QString text;
    // Only line edits and combos are checked; any other control passes.
    if (auto* line = qobject_cast<QLineEdit*>(edit)) text = line->text();
    else if (auto* combo = qobject_cast<QComboBox*>(edit)) text = combo->currentText();
    else return;
    if (!text.trimmed().isEmpty()) return;
    // The page (Main when none is given) is shown and the field focused before the error, so the
    // operator sees what is missing.
    ActivatePage(page ? page : TabSheetMain);
    edit->setFocus();
    throw EFileError(caption + " is required");
}

void TFormFileMnt::GotoNextRecord() {
    if (!Table1 || Table1->Eof()) return;
    const long long recNo = Table1->RecNo();
    Table1->Next();
    // Next past the last record leaves Eof set; GetRec returns to the record saved before the
    // move.
    if (Table1->Eof()) Table1->GetRec(recNo);  // past the last record: stays on it
    PageShown();
    ShowRecord();
    UpdateCaption(false);
    emit pageOrRecordChanged();
}

void TFormFileMnt::GotoPreviousRecord() {
    if (!Table1 || Table1->Bof()) return;
    const long long recNo = Table1->RecNo();
    Table1->Prior();
    if (Table1->Bof()) Table1->GetRec(recNo);
    PageShown();
    ShowRecord();
    UpdateCaption(false);
    emit pageOrRecordChanged();
}

void TFormFileMnt::PageControl1Change() {
    QWidget* page = PageControl1->currentWidget();
    if (page == TabSheetLookup) {
        // The tab has already moved; the save flow decides where the window ends up.
        ActivatePage(previousPage_);
        SaveAndLeave(btnLookup);
        return;
    }
    if (!Table1) return;
    // Opening an edit page on an empty table, other than for a new record, goes back to Lookup.
    if (Table1->State() != TDataSetState::dsInsert && cxGridView->IsEmpty()) {
        ActivatePage(TabSheetLookup);
        return;
    }
    UpdateCommandButtons();
    // The record is locked only when coming from Lookup; moving between edit pages keeps the lock
    // already held.
    if (previousPage_ == TabSheetLookup) {
        if (!Table1->TryEdit()) {
            ActivatePage(TabSheetLookup);
            UpdateCommandButtons();
            throw EFileError(kRecordInUse);
        }
        Table1->SaveKey();
        ShowRecord();
    }
    previousPage_ = page;
}

// --- Commands ---------------------------------------------------------------------------------

void TFormFileMnt::btnNewClick() {
    if (!Table1) return;
    // A declined question falls through to a plain new record; a wizard that returns false adds
    // nothing.
    if (!WizardScript.empty() && FileWizard() && ConfirmMsg("Use \"File Wizard\" to help create a new record?")) {
        if (FileWizard()(*Table1, WizardScript, SiteCode, this)) {
            Table1->Refresh();
            btnEditClick();
        }
        return;
    }
    Table1->AppendRec();
    Table1->InitLogicals();
    InitNewRecord();
    ShowRecord();
    ActivatePage(TabSheetMain);
    previousPage_ = TabSheetMain;
    // Cleared after the defaults are set, so an untouched new record does not count as changed in
    // the save flow.
    Table1->SetModified(false);
    UpdateCommandButtons();
}

void TFormFileMnt::btnEditClick() {
    if (!Table1) return;
    if (cxGridView->IsEmpty()) throw EFileError("File is empty! Choose NEW to add a record.");
    // No current record: nothing to edit.
    if (Table1->Eof() && Table1->RecNo() == 0) return;
    if (!Table1->TryEdit()) throw EFileError(kRecordInUse);
    ActivatePage(TabSheetMain);
    previousPage_ = TabSheetMain;
    UpdateCommandButtons();
    ShowRecord();
    // The key is saved after the lock, for ShowLookupPage to clear.
    Table1->SaveKey();
}

void TFormFileMnt::btnDeleteClick() {
    if (!Table1) return;
    if (cxGridView->IsEmpty()) throw EFileError("File is empty!");
    // A record another program holds is refused before the question and again after it (the
    // other program may have taken it meanwhile); the lock is held from the log line to the change.
    if (Table1->RecordIsLocked()) throw EFileError(kRecordInUse);
    const bool deleted = Table1->IsDeleted();
    if (ConfirmMsg(deleted ? "OK to RECALL record?" : "OK to PERMANENTLY DELETE this record?")) {
        // The lock lives in the optional until the end of this block, covering the log line and
        // the change.
        std::optional<RecordLock> lock = Table1->TryRLock();
        if (!lock) throw EFileError(kRecordInUse);
        WriteMaintLog(deleted ? "RECALLED" : "DELETE", true);
        if (deleted) Table1->Recall();
        else Table1->DeleteRec();
    }
    FocusGrid();
}

void TFormFileMnt::btnSaveClick() { SaveAndLeave(btnSave); }
void TFormFileMnt::PerformSave() { Guarded([&] { SaveAndLeave(btnSave); }); }

void TFormFileMnt::Save1Click() {
    // F10 on the Lookup page does nothing.
    if (OnLookupPage()) return;
    btnSave->setFocus();
    SaveAndLeave(btnSave);
}

void TFormFileMnt::Exit1Click() { SaveAndLeave(btnClose); }

void TFormFileMnt::actLookupExecute() {
    // Disabled when the window was opened on one record by key.
    if (OnLookupPage() || !btnLookup->isEnabled()) return;
    btnLookup->setFocus();
    SaveAndLeave(btnLookup);
}

void TFormFileMnt::actPreviousExecute() {
    if (OnLookupPage()) return;
    btnPrevious->setFocus();
    SaveAndLeave(btnPrevious);
}

void TFormFileMnt::actNextExecute() {
    if (OnLookupPage()) return;
    btnNext->setFocus();
    SaveAndLeave(btnNext);
}

void TFormFileMnt::actCloseExecute() {
    if (OnLookupPage()) {
        // On Lookup the window closes at once; closeEvent's LeaveForClose then allows it, as
        // nothing is being edited.
        close();
        return;
    }
    btnClose->setFocus();
    SaveAndLeave(btnClose);
}

void TFormFileMnt::EndWindow(bool ok) {
    // A modal window ends with a result; a modeless one just closes.
    if (isModal()) done(ok ? QDialog::Accepted : QDialog::Rejected);
    else close();
}

// --- The save flow ------------------------------------------------------------------------------

LeaveCommand TFormFileMnt::CommandOf(QAbstractButton* button) const {
    if (button == btnSave) return LeaveCommand::Save;
    if (button == btnLookup) return LeaveCommand::Lookup;
    if (button == btnClose) return LeaveCommand::Close;
    if (button == btnNext) return LeaveCommand::Next;
    if (button == btnPrevious) return LeaveCommand::Previous;
    // Any other button, or none (a save from the close box), is Other.
    return LeaveCommand::Other;
}

LeaveState TFormFileMnt::CurrentLeaveState() const {
    // Taken before any question, so the plan uses the state the command was given in.
    return {Table1->Modified(), !editKey_.empty(), OnLookupPage(), Table1->State() == TDataSetState::dsInsert};
}

void TFormFileMnt::SaveAndLeave(QAbstractButton* button) {
    if (!Table1) return;
    const LeaveState state = CurrentLeaveState();
    const LeaveCommand command = CommandOf(button);
    // When no question is asked the plan proceeds as if Save was answered.
    SaveAnswer answer = SaveAnswer::Save;
    if (AsksToSave(state, command)) {
        TFormSaveDlg question(this);
        switch (question.Ask()) {
            case TFormSaveDlg::Cancel: answer = SaveAnswer::Cancel; break;
            case TFormSaveDlg::Abort: answer = SaveAnswer::Abort; break;
            case TFormSaveDlg::Save: answer = SaveAnswer::Save; break;
        }
    }
    const LeavePlan plan = PlanLeave(state, command, answer);
    // A cancelled insert leaves no current record, so the table moves to the first one.
    if (plan.drop) {
        Table1->Cancel();
        if (state.inserting) Table1->First();
        Table1->SetModified(false);
    }
    // modified is passed so the edit log line is written only for a changed record.
    if (plan.save) Save(button, state.modified);
    else GoTo(plan.to);
}

void TFormFileMnt::GoTo(LeaveTo to) {
    switch (to) {
        case LeaveTo::Stay: break;
        case LeaveTo::EditPage: PageShown(); break;
        case LeaveTo::Lookup: ShowLookupPage(); break;
        case LeaveTo::NextRecord: GotoNextRecord(); break;
        case LeaveTo::PreviousRecord: GotoPreviousRecord(); break;
        case LeaveTo::EndCancelled: EndWindow(false); break;
        case LeaveTo::EndSaved: EndWindow(true); break;
        case LeaveTo::CloseWindow: close(); break;
        case LeaveTo::NewRecord:
            Table1->AppendRec();
            InitNewRecord();
            ActivatePage(TabSheetMain);
            PageShown();
            break;
    }
}

void TFormFileMnt::Save(QAbstractButton* button, bool modified) {
    // A failed validation throws before anything is written.
    ValidateRecord();
    // A text an edit holds that its field could not take would otherwise be lost by the save.
    if (const FieldBinder::Refusal refusal = Fields.FirstRefusal(); refusal.edit) {
        for (int i = 0; i < PageControl1->count(); ++i) {
            // Only the page holding the edit is an ancestor of it, so that page is shown.
            if (PageControl1->widget(i)->isAncestorOf(refusal.edit)) ActivatePage(PageControl1->widget(i));
        }
        refusal.edit->setFocus();
        throw EVeltError(refusal.message);
    }
    // Declining the question leaves the new record in insert, unsaved.
    if (Table1->State() == TDataSetState::dsInsert && ConfirmOnAdd() && !ConfirmMsg("OK to add?")) return;
    bool isNew = false;
    bool refused = false;
    WithWaitCursor([&] {
        // A browse record is put in edit first; any state other than edit afterwards means a new
        // record.
        if (Table1->State() == TDataSetState::dsBrowse) Table1->Edit();
        isNew = Table1->State() != TDataSetState::dsEdit;
        BeforeSave();
        if (modified && !isNew) WriteMaintLog("EDIT", true);
        // The values are read before posting so that a duplicate key can put them back in the
        // record.
        const std::vector<EngineValue> typed = Table1->RecordValues();
        try {
            Table1->PostRec();
        } catch (const EADSDatabaseError& e) {
            // Any other database error leaves the lambda, with the wait cursor restored by its
            // destructor.
            if (e.Code() != ads::kDuplicateKey) throw;
            // The operator's input stays on screen for the key to be corrected.
            refused = Table1->ResumeEdit(typed, isNew);
            ErrMsg("A record with this key already exists");
            return;
        }
        // A new record has no key until it is posted: its line is written once it is stored, so
        // the log names the record that was added.
        if (modified && isNew) WriteMaintLog("NEW", true);
    });
    if (refused) {
        // Focus goes to the key field so the operator can change the key, and the window stays
        // where it is.
        FocusKeyField();
        return;
    }
    AfterSave(button, isNew);
}

void TFormFileMnt::FocusKeyField() {
    // KeyFieldName when set, otherwise the table's primary key field; an unbound field does
    // nothing.
    QWidget* edit = Fields.ControlOf(KeyFieldName.empty() ? Table1->PrimaryKeyField() : KeyFieldName);
    if (!edit) return;
    for (int i = 0; i < PageControl1->count(); ++i) {
        if (PageControl1->widget(i)->isAncestorOf(edit)) ActivatePage(PageControl1->widget(i));
    }
    edit->setFocus();
}

bool TFormFileMnt::LeaveForClose() {
    // Nothing to ask when on Lookup or when the record is unchanged.
    if (!Table1 || OnLookupPage() || !Table1->Modified()) return true;
    TFormSaveDlg question(this);
    switch (question.Ask()) {
        case TFormSaveDlg::Cancel:
            // Cancel keeps the window open on the record.
            PageShown();
            return false;
        case TFormSaveDlg::Abort:
            Table1->Cancel();
            Table1->SetModified(false);
            return true;
        case TFormSaveDlg::Save: break;
    }
    Save(nullptr, true);
    // The window closes only when the save got back to browse; a refused save leaves it open.
    return Table1->State() == TDataSetState::dsBrowse;
}

void TFormFileMnt::closeEvent(QCloseEvent* event) {
    // The title bar's close box: a changed record goes through the save question first.
    bool mayClose = false;
    // An exception leaves mayClose false, so the close is ignored.
    Guarded([&] { mayClose = LeaveForClose(); });
    if (mayClose) QDialog::closeEvent(event);
    else event->ignore();
}

void TFormFileMnt::AfterSave(QAbstractButton* button, bool wasNew) {
    // The state is read again here, after the post.
    GoTo(AfterSaveTo(CommandOf(button), wasNew, CurrentLeaveState(), DisplayLookupAfterAdd()));
}

// --- Search, sort, counter, options -------------------------------------------------------------

bool TFormFileMnt::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* press = static_cast<QKeyEvent*>(event);
        const int key = press->key();
        // Copy is taken over to put the selected rows on the clipboard as tab-separated text with
        // captions.
        if (watched == cxGrid && press->matches(QKeySequence::Copy)) {
            Guarded([&] { CopySelectedRows(); });
            return true;
        }
        // Only a plain Delete deletes; with a modifier the key goes to the view.
        if (watched == cxGrid && key == Qt::Key_Delete && press->modifiers() == Qt::NoModifier) {
            Guarded([&] { btnDeleteClick(); });
            return true;
        }
        // The ends of the table, as the navigator's buttons go: the view alone knows only the rows
        // counted so far, which on a big table is the first page until its count comes in.
        if (watched == cxGrid && (key == Qt::Key_End || key == Qt::Key_Home) && press->modifiers() == Qt::ControlModifier) {
            findChild<QToolButton*>(key == Qt::Key_End ? "nbLast" : "nbFirst")->click();
            return true;
        }
        // Consuming Enter here keeps it from reaching the default Save button: in the search box
        // it searches, in the grid it edits.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == edtSearch) {
                Guarded([&] { edtSearchKeyPress(); });
                return true;
            }
            if (watched == cxGrid) {
                Guarded([&] { btnEditClick(); });
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormFileMnt::btnSearchClick() {
    if (edtSearch->text().isEmpty()) edtSearch->setFocus();
    else edtSearchKeyPress();
}

void TFormFileMnt::edtSearchKeyPress() {
    if (!Table1) return;
    const std::string text = edtSearch->text().toUpper().toStdString();
    if (!text.empty() && edtSearch->isEnabled()) {
        // With a compound key, the fixed prefix is put before the typed text. Example: prefix "A1"
        // and typed "SMI" seek "A1SMI".
        if (Table1->Compound() && !Table1->KeySegmentPrefix().empty()) Table1->SeekNearest(Table1->KeySegmentPrefix() + text);
        else Table1->FindNearest({text});
        if (Table1->Eof() && Table1->RecNo() == 0) Table1->Last();  // past every key: the grid shows the last row
    }
    // The box is emptied and focus returns to the grid, where the found record is current.
    edtSearch->clear();
    cxGrid->setFocus();
}

void TFormFileMnt::cboSortByChange() {
    if (!Table1 || cboSortBy->currentIndex() < 0) return;
    // The last item is NATURAL, sent as "natural"; searching is disabled since there is no key to
    // search.
    const bool natural = cboSortBy->currentIndex() == cboSortBy->count() - 1;
    Table1->SetIndexName(natural ? "natural" : cboSortBy->currentText().toStdString());
    edtSearch->setEnabled(!natural);
    lblSearch->setEnabled(!natural);
    Table1->First();
    ShowSortIndicator();
    cxGrid->setFocus();
}

void TFormFileMnt::GridHeaderClick(int section) {
    if (!Table1 || !cxGridView) return;
    const GridOrder current{Table1->CurrentIndexName(), Table1->ReverseOrder()};
    // No order comes back for a column that cannot sort; the same index only changes the reverse
    // flag.
    if (const auto order = OrderAfterHeaderClick(Table1->DeclaredIndexes(), cxGridView->FieldOfColumn(section), current)) {
        if (!SameText(order->index, current.index)) Table1->SetIndexName(order->index);
        else Table1->SetReverseOrder(order->reversed);
        ShowCurrentIndex();
    }
    ShowSortIndicator();  // puts back the mark a click on a column that cannot sort moved
    cxGrid->setFocus();
}

void TFormFileMnt::ShowSortIndicator() {
    QHeaderView* header = cxGrid->horizontalHeader();
    int section = -1;
    if (Table1 && cxGridView && !Table1->CurrentIndexName().empty()) {
        const std::vector<IndexDesc> indexes = Table1->DeclaredIndexes();
        // The mark goes on the column of the index's first key field, and on no column when none
        // shows it.
        const std::string key = FirstKeyOf(indexes, Table1->CurrentIndexName());
        for (int c = 0; c < cxGridView->columnCount() && section < 0; ++c) {
            if (SameText(cxGridView->FieldOfColumn(c), key)) section = c;
        }
        const bool ascending = Ascending(indexes, {Table1->CurrentIndexName(), Table1->ReverseOrder()});
        if (section >= 0) header->setSortIndicator(section, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
    header->setSortIndicatorShown(section >= 0);
}

void TFormFileMnt::ShowCurrentIndex() {
    ShowSortIndicator();
    if (!Table1 || cboSortBy->count() == 0) return;
    const int natural = cboSortBy->count() - 1;
    // MatchFixedString compares without case; a name not in the list shows as NATURAL.
    int at = cboSortBy->findText(QString::fromStdString(Table1->CurrentIndexName()), Qt::MatchFixedString);
    if (at < 0) at = natural;
    cboSortBy->setCurrentIndex(at);
    edtSearch->setEnabled(at != natural);
    lblSearch->setEnabled(at != natural);
}

void TFormFileMnt::DataSource1DataChange() {
    if (!Table1 || !Table1->Active() || !cxGridView) {
        lblRecords->setText("(Empty)");
        return;
    }
    if (cxGridView->IsEmpty()) {
        lblRecords->setText("(Empty)");
        return;
    }
    const int row = cxGridView->CurrentRow();
    const auto count = cxGridView->Count();
    // An unknown row shows "?" and an unknown count is left off: "Record: 3 of 120", or "Record:
    // 3" until the count is known.
    QString text = "Record: " + (row >= 0 ? QString::number(row + 1) : QString("?"));
    if (count) text += " of " + QString::number(*count);
    lblRecords->setText(text);
}

void TFormFileMnt::HideDeletedRecords1Click() {
    // The mark has already toggled; the engine setting is process-wide.
    TKstAdsTable::SetShowDeleted(!mnuHideDeleted_->isChecked());
    if (Table1) Table1->Refresh();
    FocusGrid();
}

// The ticks are read when needed through ConfirmOnAdd and DisplayLookupAfterAdd, so nothing is
// done on the click.
void TFormFileMnt::ConfirmOnAddClick() {}
void TFormFileMnt::DisplayLookupAfterAddClick() {}

// The operator's filter replaces the filter set before; a window that hides inactive records
// goes on hiding them, so the builder shows and takes the filter without that part. Cancelling
// the builder changes nothing.
void TFormFileMnt::SetFilter1Click() {
    if (!Table1) return;
    // A visible box means this window hides inactive records.
    const bool hidesInactive = !chkShowInactive->isHidden();
    const std::optional<std::string> answer = AskFilter(this, Table1->Fields(), hidesInactive ? baseFilter_ : Table1->Filter());
    if (!answer) return;
    try {
        Table1->ApplyFilter(*answer);
    } catch (const EADSDatabaseError& e) {
        // A filter the engine cannot read is the operator's typing error, not a database failure.
        if (e.Code() != ads::kExpressionError) throw;
        ErrMsg(e.what());
        // The error is shown, and the filter set before is applied again before the inactive part
        // is added back.
        if (hidesInactive) Table1->ApplyFilter(baseFilter_);  // the operator's filter as it was
    }
    // The inactive-record part is added onto whichever filter is now applied.
    if (hidesInactive) ApplyInactiveFilter(true);
    Table1->First();
}

void TFormFileMnt::ClearFilter1Click() {
    if (!Table1) return;
    Table1->ApplyFilter("");
    if (!chkShowInactive->isHidden()) ApplyInactiveFilter(true);
    Table1->First();
}

// --- The grid's columns and copies -------------------------------------------------------------

std::vector<ColumnLayout> TFormFileMnt::GridLayoutShown() const {
    std::vector<ColumnLayout> layout;
    const QHeaderView* header = cxGrid->horizontalHeader();
    for (int v = 0; cxGridView && v < header->count(); ++v) {
        const int section = header->logicalIndex(v);
        // The last column stretches to the window's edge: its width is the window's, not a choice.
        const int width = v + 1 == header->count() ? 0 : header->sectionSize(section);
        layout.push_back({cxGridView->FieldOfColumn(section), width});
    }
    return layout;
}

void TFormFileMnt::RestoreGridLayout() {
    if (!Table1 || !cxGridView) return;
    const std::vector<ColumnLayout> kept =
        ParseLayout(IniFile(UserSettingsFile()).ReadString(GridSection(Table1->TableName()), "Columns", ""));
    if (!kept.empty()) {
        std::vector<TableGridModel::Column> shown = cxGridView->ShownColumns();
        std::vector<ColumnLayout> declared;
        for (const auto& c : shown) declared.push_back({c.field, c.width});
        std::vector<TableGridModel::Column> columns;
        // ApplyLayout merges the declared columns with the saved layout; captions are taken from
        // the shown column of the same field.
        for (const ColumnLayout& c : ApplyLayout(declared, kept)) {
            const auto it = std::find_if(shown.begin(), shown.end(), [&](const auto& s) { return s.field == c.field; });
            columns.push_back({c.field, it->caption, c.width});
        }
        SetGridColumns(std::move(columns));
    }
    // The baseline compared by SaveGridLayout; it stays empty when no table or model was bound,
    // and then nothing is ever saved.
    keptLayout_ = LayoutText(GridLayoutShown());
}

// Written only when the operator changed the columns, so a window merely opened leaves the
// settings file as it was.
void TFormFileMnt::SaveGridLayout() {
    if (!Table1 || !cxGridView || keptLayout_.empty()) return;
    const std::string layout = LayoutText(GridLayoutShown());
    if (layout == keptLayout_) return;
    IniFile(UserSettingsFile()).WriteString(GridSection(Table1->TableName()), "Columns", layout);
    keptLayout_ = layout;
}

void TFormFileMnt::CopySelectedRows() {
    if (!cxGridView) return;
    std::vector<int> rows;
    for (const QModelIndex& index : cxGrid->selectionModel()->selectedRows()) rows.push_back(index.row());
    if (rows.empty()) return;
    // selectedRows comes in selection order; sorting copies the rows top to bottom.
    std::sort(rows.begin(), rows.end());
    const QHeaderView* header = cxGrid->horizontalHeader();
    std::vector<std::string> captions;
    for (int v = 0; v < header->count(); ++v) {
        // Captions and cells follow the shown column order, after any the operator dragged.
        captions.push_back(cxGridView->headerData(header->logicalIndex(v), Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    }
    std::vector<std::vector<std::string>> cells;
    for (int row : rows) {
        std::vector<std::string>& line = cells.emplace_back();
        for (int v = 0; v < header->count(); ++v) line.push_back(cxGridView->CellText(row, header->logicalIndex(v)).toStdString());
    }
    // The captions form the first line and each selected row a line after it.
    QGuiApplication::clipboard()->setText(QString::fromStdString(TabSeparated(captions, cells)));
}

// --- Closing ------------------------------------------------------------------------------------

void TFormFileMnt::keyPressEvent(QKeyEvent* event) {
    // Escape ends a running find, or closes the find bar it was pressed in, before anything else.
    if (event->key() == Qt::Key_Escape && (pnlFind->Running() || pnlFind->isAncestorOf(QApplication::focusWidget()))) {
        if (pnlFind->Running()) {
            pnlFind->Stop();
        } else {
            pnlFind->hide();
            cxGrid->setFocus();
        }
        event->accept();
        return;
    }
    // Escape closes the window only while the close button is the Escape button (Lookup page).
    if (event->key() == Qt::Key_Escape && !escapeCloses_) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormFileMnt::done(int result) {
    // A record left in edit is let go, so its lock does not outlive the window.
    Guarded([&] {
        // Any record still in edit or insert is cancelled, never saved, here.
        if (Table1 && Table1->Active() && Table1->State() != TDataSetState::dsBrowse) Table1->Cancel();
    });
    // Each step is guarded on its own, so a failure in one does not skip the next.
    Guarded([&] { SaveGridLayout(); });
    pnlFind->Stop();  // a find still walking the table ends with the window
    QDialog::done(result);
}

void TFormFileMnt::WriteMaintLog(const std::string& action, bool withKey) {
    // Passes the bound table to the log writer; without one nothing is logged.
    if (Table1) kv::WriteMaintLog(*Table1, action, withKey);
}

}  // namespace kv
