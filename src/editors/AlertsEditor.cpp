/*
 * Builds the alerts maintenance window on the TFormFileMnt base: the main page plus Sites,
 * Schedule, Table, Folder/File and Email pages, whose edits are bound to fields of the alerts
 * table. OpenTables sets the key, clone prompt and wizard script, then opens and binds the table
 * and builds the pages. It then subscribes ShowAlertType to record changes, so the event type
 * group follows the current record. Edits are kept in edits_ by upper-cased field name, which lets
 * ControlOf find the control for a validation failure and PageOf find its page.
 */
#include "editors/AlertsEditor.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dialogs/ExceptionHandler.h"
#include "editors/AlertTypes.h"
#include "editors/AlertsPlacement.h"
#include "editors/FormRows.h"
#include "editors/InactiveFilter.h"
#include "editors/ServiceSave.h"
#include "editors/UpperCaseInput.h"
#include "util/StrUtil.h"

namespace kv {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The object name of a field's edit: edt + the field name as the alerts table spells it
// (edtALERTID, edtSCHTIME1).
QString EditName(const std::string& field) { return Q("edt" + UpperCase(field)); }

// Each extra page gets its own form layout, whose fields stretch to the page width.
QFormLayout* FormOn(QWidget* page) {
    auto* form = new QFormLayout(page);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

}  // namespace

TFormAlerts::TFormAlerts(QWidget* parent) : TFormFileMnt(parent) {
    setObjectName("FormAlerts");
    resize(860, 600);  // room for the twenty event types in two columns
}

TFormAlerts::~TFormAlerts() {
    // The listener registered in OpenTables is handed back to DataSource1, but only when one was
    // registered.
    if (recordListener_) DataSource1.RemoveListener(recordListener_);
}

QLineEdit* TFormAlerts::Edit(const std::string& field) const {
    // The lookup is by upper-cased name, so "desc" and "DESC" find the same edit; an unknown field
    // gives nullptr.
    const auto it = edits_.find(UpperCase(field));
    return it == edits_.end() ? nullptr : it->second;
}

QLineEdit* TFormAlerts::MakeEdit(const std::string& field, bool upperCase, int maxLength) {
    auto* edit = new QLineEdit;
    edit->setObjectName(EditName(field));
    // Upper-casing is set up before binding. The edit is filed under its upper-cased field name,
    // so a second edit for the same field would replace the first in edits_.
    if (upperCase) ForceUpperCase(edit);
    Fields.Bind(edit, field);
    if (maxLength > 0) edit->setMaxLength(maxLength);
    edits_[UpperCase(field)] = edit;
    return edit;
}

// A numeric field's edit accepts only texts that are numbers (or empty), so no keystroke can
// put a value into the record that the field refuses.
QLineEdit* TFormAlerts::MakeNumberEdit(const std::string& field, const QString& pattern) {
    QLineEdit* edit = MakeEdit(field, false);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
    edit->setMaximumWidth(90);
    return edit;
}

QCheckBox* TFormAlerts::MakeCheckBox(const char* name, const QString& caption, const std::string& field) {
    auto* box = new QCheckBox(caption);
    box->setObjectName(name);
    Fields.Bind(box, field);
    return box;
}

QPlainTextEdit* TFormAlerts::MakeMemo(const char* name, const std::string& field) {
    auto* memo = new QPlainTextEdit;
    memo->setObjectName(name);
    Fields.Bind(memo, field);
    return memo;
}

void TFormAlerts::OpenTables() {
    KeyFieldName = "alertid";
    ClonePrompt = "Please enter a unique Alert ID:";
    WizardScript = "alerts";
    OpenAlertsTable(alerts_);
    BindTable(alerts_);
    SetGridColumns({{"AlertID", "ID", 127}, {"AlertType", "Alert Type", 60}, {"desc", "Description", 351},
                    {"inactive", "Inactive", 60}});
    chkShowInactive->show();

    BuildMainPage();
    BuildSitesPage();
    BuildSchedulePage();
    BuildTablePage();
    BuildFolderPage();
    BuildEmailPage();
    // The pages are built before this listener is registered, so the first record change already
    // finds AlertTypeButtons filled.
    recordListener_ = DataSource1.OnRecordChange([this] { ShowAlertType(); });
    ApplyInactiveFilter(true);
}

void TFormAlerts::BuildMainPage() {
    QFormLayout* form = MainLayout();
    // The ID and the description are upper-cased as they are typed.
    form->addRow("Alert ID", Row(MakeEdit("AlertID", true), ""));
    form->addRow("Description", MakeEdit("desc", true));

    rgAlertType = new QGroupBox(" Event Type ");
    rgAlertType->setObjectName("rgAlertType");
    AlertTypeButtons = new QButtonGroup(rgAlertType);
    auto* grid = new QGridLayout(rgAlertType);
    grid->setVerticalSpacing(2);
    const auto& types = AlertEventTypes();
    // The row count rounds up so the types fill two columns from top to bottom. With twenty types,
    // rows is 10: index 9 (code 14) ends column 0, and index 10 (code 15) starts column 1 at row
    // 0.
    const int rows = static_cast<int>(types.size() + 1) / 2;
    for (int i = 0; i < static_cast<int>(types.size()); ++i) {
        auto* button = new QRadioButton(Q(types[static_cast<size_t>(i)].caption));
        button->setObjectName(Q("rbAlertType" + std::to_string(types[static_cast<size_t>(i)].code)));
        // The button id is the type code, so a click reports the code and ShowAlertType can find
        // the button from ALERTTYPE.
        AlertTypeButtons->addButton(button, types[static_cast<size_t>(i)].code);
        grid->addWidget(button, i % rows, i / rows);
    }
    connect(AlertTypeButtons, &QButtonGroup::idClicked, this,
            [this](int code) { Guarded([&] { alerts_.sInt("ALERTTYPE", code); }); });
    form->addRow(rgAlertType);

    // The hours edit takes up to four digits and up to two decimals: "12.5" is accepted, "12345"
    // is not.
    form->addRow("Event criteria (Hours)",
                 Row(MakeNumberEdit("AlertHrs", "\\d{1,4}(\\.\\d{0,2})?"),
                     "(Email an alert if event older than this number of hours)"));
    form->addRow("Other Event Value", Row(MakeEdit("EventVal", false), "(Required for some types of events)"));
    chkRepeat = MakeCheckBox("chkRepeat", "Repeat the email alert until condition clears", "repeat");
    chkClear = MakeCheckBox("chkClear", "Send an email alert when the condition clears", "clear");
    chkInactive = MakeCheckBox("chkInactive", "Inactive", "inactive");
    for (QCheckBox* box : {chkRepeat, chkClear, chkInactive}) form->addRow("", box);
    form->addRow("Last Modified ( User / Date )", LastModifiedRow(Fields));
}

void TFormAlerts::BuildSitesPage() {
    TabSheetSites = AddPage("Sites");
    TabSheetSites->setObjectName("TabSheetSites");
    auto* layout = new QVBoxLayout(TabSheetSites);
    layout->addWidget(new QLabel("Site(s) to scan for this alert.  (One per line)"));
    // The sites text holds one site per line, with an optional override of overdue hours after a
    // semicolon. The checks accept an empty list only when All Sites is checked.
    memSites = MakeMemo("memSites", "sites");
    layout->addWidget(memSites);
    layout->addWidget(new QLabel("Syntax:  [sitecode] ; [optional override overdue hours]"));
    chkAllSites = MakeCheckBox("chkAllSites", "Scan ALL sites", "allsites");
    layout->addWidget(chkAllSites);
}

void TFormAlerts::BuildSchedulePage() {
    TabSheetSchedule = AddPage("Schedule");
    TabSheetSchedule->setObjectName("TabSheetSchedule");
    QFormLayout* form = FormOn(TabSheetSchedule);
    // The patterns limit the digits: day of month up to two, day of week one, minutes up to four.
    QLineEdit* dom = MakeNumberEdit("schdom", "\\d{0,2}");
    dom->setMaxLength(2);
    form->addRow("Day of Month", Row(dom, "1 - 31 (0 for everyday)"));
    QLineEdit* dow = MakeNumberEdit("schdow", "\\d?");
    dow->setMaxLength(1);
    form->addRow("Day of Week", Row(dow, "1=Sun, 2=Mon, 3=Tue, 4=Wed, 5=Thr, 6=Fri, 7=Sat, 0=everyday"));
    for (int i = 1; i <= 6; ++i) {
        // Times are plain text limited to five characters, the length of HH:MM.
        QLineEdit* time = MakeEdit("schtime" + std::to_string(i), false, 5);
        time->setMaximumWidth(90);
        form->addRow(Q("Time of Day " + std::to_string(i)),
                     Row(time, i == 1 ? "HH:MM military  (Required for Day of Month or Day of Week)" : "HH:MM military"));
    }
    form->addRow("Every ", Row(MakeNumberEdit("schmins", "\\d{0,4}"), "Minutes"));
}

void TFormAlerts::BuildTablePage() {
    TabSheetTable = AddPage("Table");
    TabSheetTable->setObjectName("TabSheetTable");
    QFormLayout* form = FormOn(TabSheetTable);
    form->addRow("Table name", Row(MakeEdit("tablename", true), ""));
    btnTablePathBrowse = new QPushButton("...");
    btnTablePathBrowse->setObjectName("btnTablePathBrowse");
    // With autoDefault off, the button does not become the default button when it has focus.
    btnTablePathBrowse->setAutoDefault(false);
    btnTablePathBrowse->setFixedWidth(30);
    connect(btnTablePathBrowse, &QPushButton::clicked, this, [this] { Guarded([&] { btnTablePathBrowseClick(); }); });
    // Folders keep their case: the file system tells names apart by case.
    QLineEdit* path = MakeEdit("tablepath", false);
    path->setMinimumWidth(360);
    form->addRow("Table path", Row(path, "", btnTablePathBrowse));
    memFilter = MakeMemo("memFilter", "filter");
    form->addRow("Table filter", memFilter);
}

void TFormAlerts::BuildFolderPage() {
    TabSheetFolder = AddPage("Folder/File");
    TabSheetFolder->setObjectName("TabSheetFolder");
    QFormLayout* form = FormOn(TabSheetFolder);
    btnFolderBrowse = new QPushButton("...");
    btnFolderBrowse->setObjectName("btnFolderBrowse");
    btnFolderBrowse->setAutoDefault(false);
    btnFolderBrowse->setFixedWidth(30);
    connect(btnFolderBrowse, &QPushButton::clicked, this, [this] { Guarded([&] { btnFolderBrowseClick(); }); });
    QLineEdit* folder = MakeEdit("folder", false);
    folder->setMinimumWidth(420);
    form->addRow("Folder name (or File name)", Row(folder, "", btnFolderBrowse));
    for (const char* note : {"Substitution Variables:", "%ROOT% - Root path of Corvello",
                             "%HOME% - Corvello\\Bin folder", "%PUBLIC% - Corvello\\Public folder"}) {
        form->addRow("", new QLabel(note));
    }
    form->addRow("File mask", Row(MakeEdit("filemask", false), "( 000*.TXT or *.Request )"));
}

void TFormAlerts::BuildEmailPage() {
    TabSheetEmail = AddPage("Email");
    TabSheetEmail->setObjectName("TabSheetEmail");
    QFormLayout* form = FormOn(TabSheetEmail);
    // The checks require only the first email code, and not even that for type 53; the four CC
    // codes are optional.
    form->addRow("Email this alert to", Row(MakeEdit("email1", true), "(Email code)"));
    for (int i = 2; i <= 5; ++i) form->addRow("CC Email code", Row(MakeEdit("email" + std::to_string(i), true), ""));
    form->addRow("", new QLabel("Note:  Email codes are defined in the KVALERT service controller initialization page"));
    memAlertMsg = MakeMemo("memAlertMsg", "alertmsg");
    form->addRow("Custom alert message text", memAlertMsg);
}

// The event type group shows the record's ALERTTYPE; no button is checked when it is empty or
// not one of the types.
void TFormAlerts::ShowAlertType() {
    if (!alerts_.Active()) return;
    QAbstractButton* button = nullptr;
    // button() gives nullptr for an id not in the group, as for a code outside the table, so then
    // every button ends unchecked.
    if (!alerts_.IsNull("ALERTTYPE")) button = AlertTypeButtons->button(alerts_.vInt("ALERTTYPE"));
    // An exclusive group will not uncheck its checked button, so exclusivity is turned off while
    // the buttons are set.
    AlertTypeButtons->setExclusive(false);
    for (QAbstractButton* b : AlertTypeButtons->buttons()) b->setChecked(b == button);
    AlertTypeButtons->setExclusive(true);
}

QWidget* TFormAlerts::ControlOf(AlertControl control) const {
    switch (control) {
        case AlertControl::Description: return Edit("desc");
        // With nothing checked, focus goes to the first button, the one for type 1.
        case AlertControl::EventType: return AlertTypeButtons->checkedButton() ? AlertTypeButtons->checkedButton()
                                                                               : AlertTypeButtons->buttons().front();
        case AlertControl::Hours: return Edit("alerthrs");
        case AlertControl::EventValue: return Edit("eventval");
        case AlertControl::Email1: return Edit("email1");
        case AlertControl::DayOfMonth: return Edit("schdom");
        case AlertControl::TableName: return Edit("tablename");
        case AlertControl::TablePath: return Edit("tablepath");
        case AlertControl::Folder: return Edit("folder");
        case AlertControl::Sites: return memSites;
    }
    return nullptr;
}

QWidget* TFormAlerts::PageOf(AlertControl control) const {
    const std::string page = AlertPageOf(control);
    // Matches the page names that AlertPageOf returns; any other name falls back to the main page.
    return page == "Sites"         ? TabSheetSites
           : page == "Schedule"    ? TabSheetSchedule
           : page == "Table"       ? TabSheetTable
           : page == "Folder/File" ? TabSheetFolder
           : page == "Email"       ? TabSheetEmail
                                   : TabSheetMain;
}

void TFormAlerts::ValidateRecord() {
    // The page is activated before focus is set, because a control on a hidden page cannot take
    // focus.
    ValidateAlertRecord(alerts_, [this](AlertControl control) {
        ActivatePage(PageOf(control));
        ControlOf(control)->setFocus();
    });
}

void TFormAlerts::BeforeSave() {
    TFormFileMnt::BeforeSave();
    ServiceBeforeSave(alerts_, [] {}, "");
}

void TFormAlerts::UpdateCaption(bool onLookupPage) {
    QString caption = "Alerts File Maintenance";
    // On record pages the caption adds the key: "Alerts File Maintenance", four spaces, "ID=" and
    // then ALERTID.
    if (!onLookupPage) caption += "    ID=" + Q(alerts_.vStr("ALERTID"));
    setWindowTitle(caption);
}

void TFormAlerts::PageShown() {
    QWidget* page = PageControl1->currentWidget();
    // A new record starts in its code, an existing one in its description.
    if (page == TabSheetMain) Edit(alerts_.State() == TDataSetState::dsInsert ? "alertid" : "desc")->setFocus();
    else if (page == TabSheetSites) memSites->setFocus();
    else if (page == TabSheetSchedule) Edit("schdom")->setFocus();
    else if (page == TabSheetTable) Edit("tablename")->setFocus();
    else if (page == TabSheetFolder) Edit("folder")->setFocus();
    else if (page == TabSheetEmail) Edit("email1")->setFocus();
}

void TFormAlerts::ApplyInactiveFilter(bool rememberBaseFilter) {
    kv::ApplyInactiveFilter(alerts_, baseFilter_, rememberBaseFilter, chkShowInactive->isChecked());
}

void TFormAlerts::ChooseFolder(const QString& title, const std::string& field) {
    QString start = Edit(field)->text();
    // The dialog starts at the field's current text only when that text is an existing folder;
    // otherwise it opens with no start folder.
    if (!QDir(start).exists()) start.clear();
    QFileDialog dialog(this, title, start);
    dialog.setObjectName("FolderDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Cancel, or an empty selection, leaves the record as it is.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // The path is written into the record, not the edit, and Fields.Load then shows it in the
    // bound edit.
    alerts_.sStr(field, dialog.selectedFiles().front().toStdString());
    Fields.Load();
}

// Both browse buttons share ChooseFolder and differ only in title and field.
void TFormAlerts::btnTablePathBrowseClick() { ChooseFolder("Choose Folder", "tablepath"); }

// Qt's own directory dialog offers to create a folder that does not exist yet.
void TFormAlerts::btnFolderBrowseClick() { ChooseFolder("Select Directory", "folder"); }

}  // namespace kv
