/*
 * Builds the Global Edit dialog, binds it to a maintenance window's table, and fills the field
 * pickers the first time the dialog is shown. On OK the controls are gathered into a
 * GlobalEditRequest, which is checked, confirmed and run against that table. During the pass the
 * grid is detached and OK is disabled; Cancel only sets a stop flag, which the pass polls through
 * a callback. Afterwards the grid is reattached and refreshed, whether the pass succeeded or
 * failed, before any error is rethrown.
 */
#include "globaledit/GlobalEditDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>
#include <exception>

#include "dialogs/ExceptionHandler.h"
#include "dialogs/PromptDialog.h"
#include "data/AdsTable.h"
#include "data/DataSource.h"
#include "globaledit/GlobalEditPass.h"
#include "net/HTTPClientLib.h"
#include "util/Dialogs.h"
#include "util/Exceptions.h"

namespace kv {

namespace {

// Sets the object name so the control can be found by name, and returns the same pointer so
// creating and naming fit in one expression.
template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

QLabel* Label(const char* text) { return new QLabel(QString::fromUtf8(text)); }

}  // namespace

TFormGlobalEdit::TFormGlobalEdit(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Global Edit");
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    cboOperation = Named(new QComboBox, "cboOperation");
    cboOperation->setMaxVisibleItems(17);
    // The combo's index is used as the operation: RunOperation casts it straight to
    // GlobalEditOperation, so the list order must match that enumeration.
    for (const char* text : kGlobalEditOperations) cboOperation->addItem(text);
    // No operation is preselected, so btnOKClick refuses until the user picks one.
    cboOperation->setCurrentIndex(-1);
    cboSourceField = Named(new QComboBox, "cboSourceField");
    cboSourceField->setMaxVisibleItems(30);
    cboTargetField = Named(new QComboBox, "cboTargetField");
    edtOldValue = Named(new QLineEdit, "edtOldValue");
    edtNewValue = Named(new QLineEdit, "edtNewValue");
    edtValueExpr = Named(new QLineEdit, "edtValueExpr");
    edtValueExpr->setFont(fixed);
    memFilter = Named(new QPlainTextEdit, "memFilter");
    memFilter->setFont(fixed);
    memFilter->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The default edit menu is replaced: a right-click pops the field list at the click point.
    memFilter->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenuFieldsList = Named(new QMenu(this), "PopupMenuFieldsList");
    connect(memFilter, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenuFieldsList->popup(memFilter->mapToGlobal(at)); });
    chkTestMode = Named(new QCheckBox("Test mode (will not update database)"), "chkTestMode");
    btnOK = Named(new QPushButton("&OK"), "btnOK");
    btnOK->setDefault(true);
    btnCancel = Named(new QPushButton("&Cancel"), "btnCancel");
    StatusBar = Named(new QStatusBar, "StatusBar");
    StatusBar->setSizeGripEnabled(false);
    connect(btnOK, &QPushButton::clicked, this, [this] { Guarded([this] { btnOKClick(); }); });
    // Cancel goes through the overridden reject, so while a pass runs it asks for a stop instead
    // of closing.
    connect(btnCancel, &QPushButton::clicked, this, &TFormGlobalEdit::reject);

    auto* grid = new QGridLayout(this);
    // The dialog takes its layout's size hint and cannot be resized.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    int row = 0;
    grid->addWidget(Label("Operation To Perform"), row, 0);
    grid->addWidget(cboOperation, row++, 1, 1, 2);
    grid->addWidget(Label("Source Field Name"), row, 0);
    grid->addWidget(cboSourceField, row++, 1);
    grid->addWidget(Label("Target Field Name"), row, 0);
    grid->addWidget(cboTargetField, row, 1);
    grid->addWidget(Label("(required when copying one field to another)"), row++, 2);
    grid->addWidget(Label("Old Value"), row, 0);
    grid->addWidget(edtOldValue, row++, 1, 1, 2);
    grid->addWidget(Label("New Value"), row, 0);
    grid->addWidget(edtNewValue, row++, 1, 1, 2);
    grid->addWidget(Label("New Value Expression"), row, 0);
    grid->addWidget(edtValueExpr, row++, 1, 1, 2);
    grid->addWidget(Label("Filter Expression"), row, 0, Qt::AlignTop);
    grid->addWidget(memFilter, row++, 1, 1, 2);
    grid->addWidget(Label("Only records that match the filter expression will be changed"), row++, 1, 1, 2);
    grid->addWidget(chkTestMode, row++, 1, 1, 2);
    grid->addWidget(Label("NOTE: If selecting the field 'InActive', ALL \nrecords need to be displayed for this to work properly"),
                    row++, 1, 1, 2);
    grid->addWidget(Label("This will only change the records\nthat are visible in the data grid"), row++, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, row++, 0, 1, 3);
    grid->addWidget(StatusBar, row++, 0, 1, 3);
    memFilter->setFixedHeight(90);
    cboOperation->setMinimumWidth(320);
    cboSourceField->setMinimumWidth(160);
    cboTargetField->setMinimumWidth(160);
}

void TFormGlobalEdit::SetTable(TKstAdsTable* table, TDataSource* gridSource) {
    table_ = table;
    gridSource_ = gridSource;
    table_->DefineFields();
    setWindowTitle(QString::fromStdString("Global Edit (Table: " + table_->TableName() + ")"));
    // Decided once, from the table name, when the dialog is bound; RunOperation reads it after
    // each pass to decide whether to offer the remote export.
    remoteExport_ = IsRemoteExportTable(table_->TableName());
}

void TFormGlobalEdit::showEvent(QShowEvent* event) {
    // The lists are filled before the base show, so they are populated when the dialog first
    // paints.
    FillFieldLists();
    QDialog::showEvent(event);
}

void TFormGlobalEdit::FillFieldLists() {
    // Fills only when a table is bound and the source list is still empty. Later shows leave the
    // lists, and any choices made in them, untouched.
    if (!table_ || cboSourceField->count() > 0) return;
    std::vector<std::string> names;
    table_->FieldNames(names);
    // Sorted once, so the source list, the target list and the popup menu all show the same
    // alphabetical order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const QString text = QString::fromStdString(name);
        cboSourceField->addItem(text);
        cboTargetField->addItem(text);
        // Appended exactly as named: the action's text carries no mnemonic of its own.
        QAction* item = PopupMenuFieldsList->addAction(QString(text).replace("&", "&&"));
        // Each menu item appends its field name at the end of the filter text, wherever the cursor
        // was.
        connect(item, &QAction::triggered, this, [this, text] {
            memFilter->moveCursor(QTextCursor::End);
            memFilter->insertPlainText(text);
        });
    }
    // No field is preselected, so an unchosen source or target reaches the request as empty text.
    cboSourceField->setCurrentIndex(-1);
    cboTargetField->setCurrentIndex(-1);
}

void TFormGlobalEdit::btnOKClick() {
    if (cboOperation->currentIndex() < 0) throw EFileError("Please select an Operation to perform");
    RunOperation(cboOperation->currentIndex());
}

void TFormGlobalEdit::RunOperation(int op) {
    GlobalEditRequest request;
    request.op = static_cast<GlobalEditOperation>(op);
    request.testMode = chkTestMode->isChecked();
    request.sourceField = cboSourceField->currentText().toStdString();
    request.targetField = cboTargetField->currentText().toStdString();
    request.args.oldValue = edtOldValue->text().toStdString();
    request.args.newValue = edtNewValue->text().toStdString();
    request.valueExpression = edtValueExpr->text().toStdString();
    request.filter = memFilter->toPlainText().toStdString();
    // Clears the previous pass's last progress message before a new attempt.
    StatusBar->clearMessage();
    if (!table_) throw EFileError("Table is not open");
    // The field-length prompt is passed in as a callback, so it appears only if the validation
    // calls it. A false result stops the attempt without an error.
    if (!ValidateGlobalEdit(*table_, request, [] { return PromptDlg("Field length:", 2, "", ""); })) return;
    if (!ConfirmMsg("OK to begin selected operation ?")) return;

    // The grid source is detached before the pass and reattached after it, so the grid is not
    // bound to the table while the pass walks its records.
    if (gridSource_) gridSource_->SetDataSet(nullptr);
    btnOK->setEnabled(false);
    // Reset for each pass so a stop requested during an earlier pass does not end this one.
    stopRequested_ = false;
    running_ = true;
    // Any exception is caught and held so the restore steps below always run. It is rethrown only
    // at the very end.
    std::exception_ptr failure;
    try {
        RunGlobalEdit(
            *table_, request, [this](const std::string& text) { StatusBar->showMessage(QString::fromStdString(text)); },
            [this] { return stopRequested_; });
    } catch (...) {
        failure = std::current_exception();
    }
    running_ = false;
    btnOK->setEnabled(true);
    if (gridSource_) {
        gridSource_->SetDataSet(table_);
        // After reattaching, the grid is told the table changed so it shows the edited records.
        gridSource_->DataChanged(*table_);
    }
    // This offer comes before the rethrow, so it is made even after a failed or stopped pass.
    if (remoteExport_ && ConfirmMsg("Do you want to Export Changes to Remote Users?")) HTTPClientLib().ZipSysFiles(false);
    if (failure) std::rethrow_exception(failure);
}

void TFormGlobalEdit::reject() {
    // While a pass runs, Cancel or Escape only sets the flag the pass polls, and the dialog stays
    // open.
    if (running_) {
        stopRequested_ = true;
        return;
    }
    QDialog::reject();
}

void ShowGlobalEdit(TKstAdsTable& table, TDataSource* gridSource, QWidget* parent) {
    TFormGlobalEdit dialog(parent);
    // Bound before exec, so the first show already has a table to fill the field lists from.
    dialog.SetTable(&table, gridSource);
    dialog.exec();
}

}  // namespace kv
