/*
 * A Qt dialog that lists devices from the caller's device table, filtered by type, site and
 * location, with fields for the print options. The filter is applied on first show and removed
 * again on close, keeping the record position. done() checks the print options and stores the
 * chosen page range in PrintRange() for the printing that follows. Failures at both stages go
 * through Guarded, and a failed check keeps the dialog open.
 */
#include "lookup/DeviceLookup.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/ExceptionHandler.h"
#include "data/Installation.h"
#include "data/TableClasses.h"
#include "lookup/DeviceFilter.h"
#include "util/Exceptions.h"
#include "util/StrUtil.h"

namespace kv {

namespace {

// A maxLength of 0 keeps Qt's default limit, and the hint becomes the tool tip.
QLineEdit* Edit(const char* name, int maxLength, const char* text, const char* hint = nullptr) {
    auto* edit = new QLineEdit(text);
    edit->setObjectName(name);
    if (maxLength > 0) edit->setMaxLength(maxLength);
    if (hint) edit->setToolTip(hint);
    return edit;
}

}  // namespace

TFormDeviceLookup::TFormDeviceLookup(TSchemaTable& devices, const std::string& site, const std::string& deviceType,
                                     QWidget* parent)
    : QDialog(parent), devices_(devices), site_(TrimRight(site)), deviceType_(UpperCase(Trim(deviceType))) {
    setWindowTitle("Device Lookup");
    setMinimumSize(550, 300);
    auto* layout = new QVBoxLayout(this);
    DBGrid = new TLookupGrid;
    DBGrid->setObjectName("DBGrid");
    layout->addWidget(DBGrid, 1);

    auto* options = new QHBoxLayout;
    EditCopies = Edit("EditCopies", 2, "1", "Enter the number of copies to print.  Default is 1.");
    EditCopyDesc = Edit("EditCopyDesc", 20, "",
                        "Enter the text to print in the page footer for the \"Copy To\" merge field [X.COPYTO]");
    EditFromPage = Edit("EditFromPage", 0, "1");
    EditToPage = Edit("EditToPage", 0, "999");
    EditCopies->setFixedWidth(40);
    EditFromPage->setFixedWidth(50);
    EditToPage->setFixedWidth(50);
    options->addWidget(new QLabel("Copies"));
    options->addWidget(EditCopies);
    options->addWidget(new QLabel("Copy To"));
    options->addWidget(EditCopyDesc, 1);
    options->addWidget(new QLabel("Page Range"));
    options->addWidget(EditFromPage);
    options->addWidget(new QLabel("to"));
    options->addWidget(EditToPage);
    layout->addLayout(options);

    const LookupButtonRow buttons = AddLookupButtonRow(*layout);
    DBNavigator = buttons.navigator;
    btnUse = buttons.use;
    btnCancel = buttons.cancel;

    // With this filter, Return and Enter on the grid accept the dialog through eventFilter, the
    // same as a double-click.
    DBGrid->installEventFilter(this);
    connect(btnUse, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(DBGrid, &QTableView::doubleClicked, this, &QDialog::accept);
}

void TFormDeviceLookup::showEvent(QShowEvent* event) {
    // activated_ makes the setup run on the first show only. If it throws, Guarded handles the
    // error and the dialog still shows.
    if (!activated_) {
        activated_ = true;
        Guarded([&] { FormActivate(); });
    }
    QDialog::showEvent(event);
}

void TFormDeviceLookup::FormActivate() {
    // The table is opened only if the caller has not opened it, using the installation's server
    // type and shared folder.
    if (!devices_.Active()) devices_.Open(Installation().serverType, Installation().sharedFolder);
    DBGrid->Bind(devices_, {{"DEVCODE", "Device Code", 120}, {"DESC", "Description", 250}, {"LOCATION", "Location ", 70}});
    DBNavigator->SetDataSource(&DBGrid->DataSource());
    // LimitToLocation is read here, so it must be set before the first show.
    std::string filter = DeviceLookupFilter(deviceType_, LimitToLocation, Installation().sourceMode);
    // The devices of the caller's site only: the table holds the devices of every site.
    if (!site_.empty()) filter += " AND (SITE=\"" + site_ + "\")";
    devices_.ApplyFilter(filter);
    devices_.First();
    const bool printing = PrintOptionsEnabled(deviceType_);
    // The print fields are editable only for types D, L, P and S. For type N they stay disabled at
    // "1", "1" and "999", which still pass the check in done().
    for (QLineEdit* e : {EditCopies, EditCopyDesc, EditFromPage, EditToPage}) e->setEnabled(printing);
    setWindowTitle(QString::fromStdString("Device Lookup (Site=" + site_ + ")"));
    DBGrid->setFocus();
}

bool TFormDeviceLookup::eventFilter(QObject* watched, QEvent* event) {
    // Other keys, and events for other widgets, fall through to the default handling.
    if (watched == DBGrid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormDeviceLookup::CheckPrintOptions() {
    const auto fault = kv::CheckPrintOptions({EditCopies->text().toStdString(), EditFromPage->text().toStdString(),
                                              EditToPage->text().toStdString()});
    if (!fault) return;
    // The faulty field takes focus before the error is raised, so it has focus when the error is
    // reported.
    QLineEdit* field = fault->field == TPrintOptionFault::FromPage ? EditFromPage
                       : fault->field == TPrintOptionFault::ToPage ? EditToPage
                                                                   : EditCopies;
    field->setFocus();
    throw EVeltError(fault->message);
}

void TFormDeviceLookup::done(int result) {
    bool closing = false;
    Guarded([&] {
        if (result == QDialog::Rejected) {
            // Cancel resets the shared range to the full 1 to 999, so later printing does not
            // reuse an earlier choice.
            PrintRange() = {1, 999};
        } else if (PrintOptionsChecked(deviceType_)) {
            // Checked before the filter goes, so a refusal leaves the list as it was.
            CheckPrintOptions();
            // These texts passed the check above, so each converts to a number from 1 to 999.
            // Types that are not checked, such as D, leave PrintRange as it was.
            PrintRange() = {static_cast<int>(StrToIntDef0(EditFromPage->text().toStdString())),
                            static_cast<int>(StrToIntDef0(EditToPage->text().toStdString()))};
        }
        closing = true;
    });
    // `closing` stays false when the check threw, so the dialog stays open with its filter still
    // in place.
    if (!closing) return;
    Guarded([&] {
        if (!devices_.Active()) return;
        // The table is held by reference from the caller, so only the filter is lifted and the
        // cursor position is kept.
        devices_.SavePosition();
        devices_.ApplyFilter("");
        devices_.RestorePosition();
    });
    // An error while lifting the filter does not stop the dialog from closing.
    QDialog::done(result);
}

}  // namespace kv
