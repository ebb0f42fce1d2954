#pragma once
// TFormFileMnt: the base of every window that maintains one shared table. It owns the Lookup
// page (grid, record counter, search box, index chooser), the edit pages, the command buttons
// and their keys, the save flow, the options, the record commands of the File menu and the
// maintenance log. A descendant adds its controls and fills the hooks.
//
// Making a descendant:
//   class TFormAlerts : public TFormFileMnt {
//     protected:
//       void OpenTables() override {          // runs first, from FormCreate
//           alerts_.Open(...);                 // the descendant owns its table objects
//           BindTable(alerts_);                // Table1 := alerts_, the grid and DataSource1 follow
//           KeyFieldName = "ALERTID";          // properties: KeyFieldName, ClonePrompt,
//           ClonePrompt = "Please enter a unique Alert ID:";  // CloneBlankFields, WizardScript, SiteCode
//           SetGridColumns({{"ALERTID", "Alert ID", 90}, {"DESC", "Description", 250}});
//           auto* code = new QLineEdit;        // controls on the "Main" page (MainPage()), or on
//           MainLayout()->addRow("Alert ID", code);   // pages of its own: AddPage("Details")
//           Fields.Bind(code, "ALERTID");      // data-bound: shows the record, edits go into it
//       }
//       void ValidateRecord() override { RequireField(nullptr, code_, "Alert ID"); }
//   };
//   TFormAlerts w;  w.FormCreate();  w.exec();    // FormCreate runs the hooks; it must be called
//                                                   // once, after construction, before showing.
// The hooks are listed below in their fixed order; the base versions do nothing unless said.
// Every event handler runs guarded: an exception ends in the application's exception handler
// (refusals are shown, the window stays as it was).
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/DataSource.h"
#include "maint/FieldBinder.h"
#include "maint/GridLayout.h"
#include "maint/SaveFlow.h"
#include "maint/TableGridModel.h"

class QAbstractButton;
class QAction;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QCheckBox;
class QTabWidget;
class QTableView;

namespace kv {
class FindBar;
}

namespace kv {

class TFormFileMnt : public QDialog {
    Q_OBJECT
public:
    explicit TFormFileMnt(QWidget* parent = nullptr);
    ~TFormFileMnt() override;

    // Creation: OpenTables (wait cursor), AfterCreate, the Lookup page, the sort chooser, the
    // options, the maintenance log of the day opened (so every action of the window is logged).
    void FormCreate();
    // Before showing: edit-one-record mode on the record with this primary key.
    void SetEditKey(const std::string& key);

    // Every way of leaving or saving a record: button is btnSave, btnLookup, btnClose, btnNext,
    // btnPrevious, or a button of the descendant's own.
    void SaveAndLeave(QAbstractButton* button);
    void ShowLookupPage();
    void GotoNextRecord();
    void GotoPreviousRecord();
    void UpdateCommandButtons();
    // Raises EFileError caption + " is required" when `edit` holds no text, after showing `page`
    // (the "Main" page when null) and focusing the field.
    void RequireField(QWidget* page, QWidget* edit, const std::string& caption);
    void WriteMaintLog(const std::string& action, bool withKey);

    // Properties a descendant sets (empty: not used).
    std::string KeyFieldName, ClonePrompt, CloneBlankFields, WizardScript, SiteCode;
    const std::string& EditKey() const { return editKey_; }

    // The option marks.
    bool HideDeletedRecords() const;
    bool ConfirmOnAdd() const;
    bool DisplayLookupAfterAdd() const;

    TKstAdsTable* Table1 = nullptr;
    TDataSource DataSource1;

    // Controls, by their names.
    QTabWidget* PageControl1;
    QWidget *TabSheetLookup, *TabSheetMain;
    QWidget* pnlRecords;
    QLabel* lblRecords;
    QCheckBox* chkShowInactive;
    QTableView* cxGrid;
    TableGridModel* cxGridView = nullptr;
    QLineEdit* edtSearch;
    QLabel *lblSearch, *lblSortBy;
    QComboBox* cboSortBy;
    QPushButton *btnNew, *btnSearch, *btnEdit, *btnDelete, *btnSave, *btnLookup, *btnPrevious, *btnNext, *btnClose;
    QAction *actLookup, *actPrevious, *actNext, *actClose;
    QMenuBar* MainMenu;
    QMenu *PopupMenuLookup;
    FindBar* pnlFind = nullptr;

public slots:
    // Performs Save, as the Save button does (the request a host sends the window).
    void PerformSave();

signals:
    // The window closed (for a parent that embeds it).
    void closed();
    // The page or the current record changed.
    void pageOrRecordChanged();

protected:
    // --- Hooks, in their order ---
    virtual void AfterCreate() {}
    virtual void BeforeSave() {}
    virtual void ValidateRecord() {}
    // Base: the "ACCESSED" log record for MPI.ADT and ORDERS.ADT.
    virtual void ShowRecord();
    virtual void OpenTables() {}
    virtual void InitNewRecord() {}
    // Base: "Table: " + the table name without extension, and off the Lookup page "    Key: " + key.
    virtual void UpdateCaption(bool onLookupPage);
    virtual void PageShown() {}
    virtual void ApplyInactiveFilter(bool /*remember*/) {}

    // For descendants.
    void BindTable(TKstAdsTable& table);
    void SetGridColumns(std::vector<TableGridModel::Column> columns);
    QWidget* MainPage() const { return TabSheetMain; }
    QFormLayout* MainLayout() const;
    // Adds an edit page after the others.
    QWidget* AddPage(const QString& caption);
    bool OnLookupPage() const;
    // Shows a page without running the page-change flow (no save, no hooks).
    void ActivatePage(QWidget* page);
    FieldBinder Fields{DataSource1};
    // The filter set by the caller or with Set Filter, without the part that hides inactive
    // records (descendants that show chkShowInactive add that part in ApplyInactiveFilter).
    std::string baseFilter_;

    // Event handlers, by their names.
    void FormActivate();
    virtual void btnNewClick();
    void btnEditClick();
    void btnDeleteClick();
    void btnSaveClick();
    void btnSearchClick();
    void Exit1Click();
    void Save1Click();
    void HideDeletedRecords1Click();
    void ConfirmOnAddClick();
    void DisplayLookupAfterAddClick();
    void SetFilter1Click();
    void ClearFilter1Click();
    void Clonecurrentrecord1Click();
    void Import1Click();
    void ImportCsv1Click();  // CsvImportDialog.cpp
    void ExportAll1Click();
    void ExportSelectedRecord1Click();
    void ExportasCSVfile1Click();
    void DeleteDuplicates1Click();
    void Globaledit1Click();
    void SystemManagerGuide1Click();
    void PageControl1Change();
    void cboSortByChange();
    void edtSearchKeyPress();
    void DataSource1DataChange();
    void actLookupExecute();
    void actPreviousExecute();
    void actNextExecute();
    void actCloseExecute();

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLookupPage();
    void BuildButtons();
    void BuildMenus();
    QAction* MenuItem(QMenu* menu, const char* name, const QString& caption, void (TFormFileMnt::*handler)(),
                      const QString& hint = {});
    // The save flow's command for a button, the record's state it decides on, and carrying out
    // where it goes (SaveFlow decides).
    LeaveCommand CommandOf(QAbstractButton* button) const;
    LeaveState CurrentLeaveState() const;
    void GoTo(LeaveTo to);
    void Save(QAbstractButton* button, bool modified);
    void AfterSave(QAbstractButton* button, bool wasNew);
    void LeaveEditState();
    // Before the window closes from its title bar: the save question for a changed record.
    // True when the window may close.
    bool LeaveForClose();
    // Focuses the control of the key field, on its page.
    void FocusKeyField();
    void EndWindow(bool ok);
    void SyncGridRow(int row);
    void FocusGrid();
    // The sort chooser, the search box and the header's sort mark as the table's current index has them.
    void ShowCurrentIndex();
    // A click on a column header: the column's index, or that index the other way round.
    void GridHeaderClick(int section);
    // The header's mark on the column the current index begins with, pointing the way the rows go.
    void ShowSortIndicator();
    // The columns' order and widths, kept per table in the per-user settings file.
    std::vector<ColumnLayout> GridLayoutShown() const;
    void RestoreGridLayout();
    void SaveGridLayout();
    // Ctrl+C in the grid: the selected rows, with a header line, as tab-separated text.
    void CopySelectedRows();
    // F3 (forward) and Shift+F3: the find bar's text in the grid's shown columns.
    void FindInGrid(bool forward);
    // A file dialog for the record commands; "" when cancelled.
    std::string AskFileName(bool open, const QString& title, const QString& filter, const QString& extension);
    bool RefuseEmptyExport();

    std::string editKey_;
    QWidget* previousPage_ = nullptr;
    bool activationPending_ = false;
    bool escapeCloses_ = true;
    bool switching_ = false;
    QAction *mnuNew_, *mnuEdit_, *mnuDelete_, *mnuSave_, *mnuHideDeleted_, *mnuConfirmOnAdd_, *mnuLookupAfterAdd_;
    QFormLayout* mainLayout_;
    int recordListener_ = 0, dataListener_ = 0;
    std::string keptLayout_;  // the columns as restored or saved last
};

}  // namespace kv
