/*
 * Implements the service control maintenance window. OpenTables opens the job control and params
 * tables and builds the Main page, an Initialization page holding a parameters box over the
 * iniparams memo, and the Schedule page. The line edits of Main and Schedule come from the
 * ServiceFieldEdits rows for those pages. Edit finds them again by control name, so validation and
 * focusing use the same controls MakeEdit created. ShowRecord and PageShown fill the parameters
 * box for the record's program, and BeforeSave saves it. New records and the This Machine button
 * both go through ApplyThisMachineRule.
 */
#include "editors/ServiceControlEditor.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dialogs/ExceptionHandler.h"
#include "data/Installation.h"
#include "editors/InactiveFilter.h"
#include "editors/FormRows.h"
#include "editors/ParamsBox.h"
#include "editors/ServiceFields.h"
#include "editors/ServiceParamsPage.h"
#include "editors/ServiceSave.h"
#include "editors/ServiceValidation.h"
#include "editors/UpperCaseInput.h"
#include "util/ScopeExit.h"
#include "util/StrUtil.h"

namespace kv {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TFormJobCtrl::TFormJobCtrl(QWidget* parent) : TFormFileMnt(parent) {
    setObjectName("FormJobCtrl");
    setWindowTitle("Service Control Maintenance");
}

TFormJobCtrl::~TFormJobCtrl() = default;

// findChild returns nullptr when no child has that name. Callers use the result without a check,
// so the field must be one that MakeEdit built on one of the pages.
QLineEdit* TFormJobCtrl::Edit(const std::string& field) const {
    return findChild<QLineEdit*>(Q(ServiceFieldEditOf(field).control));
}

QLineEdit* TFormJobCtrl::MakeEdit(const std::string& field) {
    const ServiceFieldEdit& def = ServiceFieldEditOf(field);
    auto* edit = new QLineEdit;
    edit->setObjectName(Q(def.control));
    // The tooltip is set only for a non-empty hint.
    if (!def.hint.empty()) edit->setToolTip(Q(def.hint));
    if (def.upperCase) ForceUpperCase(edit);
    Fields.Bind(edit, def.field);
    // The length limit is set only when it is positive; 0 keeps the QLineEdit default of 32767.
    if (def.maxLength > 0) edit->setMaxLength(def.maxLength);
    return edit;
}

QCheckBox* TFormJobCtrl::MakeCheckBox(const char* name, const QString& caption, const std::string& field) {
    auto* box = new QCheckBox(caption);
    box->setObjectName(name);
    Fields.Bind(box, field);
    return box;
}

void TFormJobCtrl::OpenTables() {
    // The job control table is opened and bound before the params table used by the parameters
    // box.
    jobCtrl_.Open(Installation().serverType, Installation().sharedFolder);
    BindTable(jobCtrl_);
    params_.Open(Installation().serverType, Installation().sharedFolder);
    KeyFieldName = "code";
    WizardScript = "jobctrl";
    for (const char* name : {"Clonecurrentrecord1", "popClone"}) {
        if (auto* clone = findChild<QAction*>(name)) clone->setVisible(false);
    }
    SetGridColumns({{"code", "Code", 120},
                    {"desc", "Description", 242},
                    {"program", "Program", 120},
                    {"servername", "Server Name", 171},
                    {"inactive", "Inactive", 60}});
    chkShowInactive->show();

    BuildMainPage();
    // The pages are added in the order Main, Initialization, Schedule.
    TabSheetInit = AddPage("Initialization");
    TabSheetInit->setObjectName("TabSheetInit");
    ParamsBox = new TKSTScrollBox;
    ParamsBox->setObjectName("ParamsBox");
    // The box edits the iniparams memo of the job control table.
    ParamsBox->SetTable(&jobCtrl_);
    ParamsBox->SetField("iniparams");
    auto* initLayout = new QVBoxLayout(TabSheetInit);
    initLayout->setContentsMargins(0, 0, 0, 0);
    initLayout->addWidget(ParamsBox);
    BuildSchedulePage();

    ApplyInactiveFilter(true);
}

void TFormJobCtrl::BuildMainPage() {
    QFormLayout* form = MainLayout();
    chkInactive = MakeCheckBox("chkInactive", "Inactive", "inactive");
    form->addRow("", Row(chkInactive, ""));
    // Only rows for the Main page are built, in ServiceFieldEdits order. The servername row also
    // gets the This Machine button, and the Run Mode combo goes right after the sourcemask row.
    for (const ServiceFieldEdit& def : ServiceFieldEdits()) {
        if (def.page != "Main") continue;
        QLineEdit* edit = MakeEdit(def.field);
        QWidget* extra = nullptr;
        if (def.field == "servername") {
            btnThisMachine = new QPushButton("This Machine");
            btnThisMachine->setObjectName("btnThisMachine");
            btnThisMachine->setAutoDefault(false);
            connect(btnThisMachine, &QPushButton::clicked, this, [this] { Guarded([&] { btnThisMachineClick(); }); });
            extra = btnThisMachine;
        }
        form->addRow(Q(def.caption), Row(edit, def.note, extra));
        if (def.field == "sourcemask") {
            cboMode = new QComboBox;
            cboMode->setObjectName("cboMode");
            cboMode->addItems({"MANUAL", "AUTOMATIC", "SCHEDULED"});
            cboMode->setToolTip(
                "Select from the list.  \"MANUAL\" means the user must start up the application.  \"AUTOMATIC\" means "
                "that the Service Controller will start the program.  \"SCHEDULED\" means the Service Controller will "
                "run the program at scheduled times.");
            Fields.Bind(cboMode, "mode");
            form->addRow("Run Mode", Row(cboMode, ""));
        }
    }
    cboWinState = new QComboBox;
    cboWinState->setObjectName("cboWinState");
    cboWinState->addItems({"NORMAL", "MINIMIZE"});
    cboWinState->setToolTip("Specify the window state at startup.  Choices are \"NORMAL\" or \"MINIMIZED\".");
    Fields.Bind(cboWinState, "winstate");
    form->addRow("Startup Window State", Row(cboWinState, ""));
    chkRestart = MakeCheckBox("chkRestart", "Restart program each day", "restart");
    chkNotServer = MakeCheckBox("chkNotServer", "Program is not a server program", "NotServer");
    chkWinService = MakeCheckBox("chkWinService", "Program is a Windows Service", "WinService");
    for (QCheckBox* box : {chkRestart, chkNotServer, chkWinService}) form->addRow("", box);
    form->addRow("Last Modified ( User / Date )", LastModifiedRow(Fields));
}

void TFormJobCtrl::BuildSchedulePage() {
    TabSheetSchedule = AddPage("Schedule");
    TabSheetSchedule->setObjectName("TabSheetSchedule");
    auto* form = new QFormLayout(TabSheetSchedule);
    for (const ServiceFieldEdit& def : ServiceFieldEdits()) {
        // Each Schedule row is an edit built from its definition, with the row's note beside it.
        if (def.page == "Schedule") form->addRow(Q(def.caption), Row(MakeEdit(def.field), def.note));
    }
}

void TFormJobCtrl::ValidateRecord() {
    // Collects the current text of eleven edits; validation reads what is typed, not the record.
    const auto text = [this](const char* field) { return Edit(field)->text().toStdString(); };
    const ServiceEditTexts texts{text("code"),    text("program"),  text("servername"), text("schdom"),
                                 text("schdow"),  text("schtime1"), text("runsecs"),    text("schmins"),
                                 text("schtime2"), text("schtime3"), text("schtime4")};
    // The failing edit is mapped back to its field name, and any value not listed falls through to
    // "schtime1". The page that PageOfServiceEdit names is activated before the edit is focused,
    // so the focus lands on a visible page.
    ValidateServiceRecord(texts, [this](ServiceEdit which) {
        const char* field = which == ServiceEdit::Code           ? "code"
                            : which == ServiceEdit::Program      ? "program"
                            : which == ServiceEdit::ServerName   ? "servername"
                            : which == ServiceEdit::RunInterval  ? "runsecs"
                            : which == ServiceEdit::DayOfMonth   ? "schdom"
                            : which == ServiceEdit::EveryMinutes ? "schmins"
                            : which == ServiceEdit::DaysOfWeek   ? "schdow"
                            : which == ServiceEdit::TimeOfDay2   ? "schtime2"
                            : which == ServiceEdit::TimeOfDay3   ? "schtime3"
                            : which == ServiceEdit::TimeOfDay4   ? "schtime4"
                                                                 : "schtime1";
        ActivatePage(PageOfServiceEdit(which) == "Schedule" ? TabSheetSchedule : TabSheetMain);
        Edit(field)->setFocus();
    });
}

void TFormJobCtrl::BeforeSave() {
    // The base class's save preparation runs before the service-specific checks.
    TFormFileMnt::BeforeSave();
    ServiceBeforeSave(
        jobCtrl_,
        [this] {
            // If SaveParamFields throws, for example on an empty required field, the guard
            // switches to the Initialization page so that the field it focused can be seen. On a
            // normal return, Release cancels the switch.
            ScopeExit showPage([this] { ActivatePage(TabSheetInit); });
            ParamsBox->SaveParamFields();
            showPage.Release();
        },
        "");
}

void TFormJobCtrl::ShowRecord() {
    TFormFileMnt::ShowRecord();
    // The base class shows the record first, so the program value used to pick the parameters is
    // the current record's.
    ShowServiceParams(*ParamsBox, params_, jobCtrl_.vStr("program"));
}

void TFormJobCtrl::UpdateCaption(bool onLookupPage) {
    QString caption = "Services File Maintenance";
    // For code "ADTIN" the caption reads "Services File Maintenance    Service=ADTIN"; the lookup
    // page shows only the plain title.
    if (!onLookupPage) caption += "    Service=" + Q(jobCtrl_.vStr("code"));
    setWindowTitle(caption);
}

void TFormJobCtrl::PageShown() {
    QWidget* page = PageControl1->currentWidget();
    // A new record starts in its code, an existing one in its description.
    if (page == TabSheetMain) Edit(jobCtrl_.State() == TDataSetState::dsInsert ? "code" : "desc")->setFocus();
    else if (page == TabSheetSchedule) Edit("schdom")->setFocus();
    // A record shown before its program was entered (a new one) has no parameters yet: the page
    // follows the program entered since.
    else if (page == TabSheetInit && ParamsBox->List().empty()) ShowServiceParams(*ParamsBox, params_, jobCtrl_.vStr("program"));
}

void TFormJobCtrl::ApplyInactiveFilter(bool rememberBaseFilter) {
    // The namespace qualification calls the free function instead of recursing into this member.
    kv::ApplyInactiveFilter(jobCtrl_, baseFilter_, rememberBaseFilter, chkShowInactive->isChecked());
}

void TFormJobCtrl::btnNewClick() {
    TFormFileMnt::btnNewClick();
    // Only when New really started a record: not when the file wizard was offered and cancelled.
    if (!OnLookupPage() && jobCtrl_.State() != TDataSetState::dsBrowse) ApplyThisMachineRule();
}

void TFormJobCtrl::btnThisMachineClick() { ApplyThisMachineRule(); }

void TFormJobCtrl::ApplyThisMachineRule() {
    // Passes the text now in the server name edit, which may not be stored yet, and reloads the
    // bound controls only when ApplyThisMachine reports that it did something.
    if (ApplyThisMachine(jobCtrl_, Edit("servername")->text().toStdString())) Fields.Load();
}

}  // namespace kv
