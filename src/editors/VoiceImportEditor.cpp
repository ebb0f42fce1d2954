/*
 * TFormVImport1 is the maintenance window for voice import profiles, built on TFormFileMnt.
 * OpenTables opens and binds the profile table, sets the grid columns and builds the eight pages.
 * Each control is bound to a record field through Fields.Bind, and text edits take their names,
 * captions and limits from the voice import field table. ValidateRecord collects the control texts
 * and passes them to ValidateVoiceImportRecord, whose callback switches to the failing control's
 * page. BeforeSave saves the Misc parameters box, and ShowRecord reloads that box and brings the
 * stored audio format name up to date.
 */
#include "editors/VoiceImportEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/ExceptionHandler.h"
#include "data/Installation.h"
#include "editors/InactiveFilter.h"
#include "editors/ParamsBox.h"
#include "editors/UpperCaseInput.h"
#include "editors/VoiceImportFields.h"
#include "editors/VoiceImportFormats.h"
#include "editors/VoiceImportInputPath.h"
#include "editors/VoiceImportSave.h"
#include "editors/VoiceImportValidation.h"
#include "util/DateText.h"
#include "util/Dialogs.h"
#include "util/IniFile.h"
#include "util/ScopeExit.h"
#include "util/StrUtil.h"

namespace kv {

namespace {

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A column of note lines.
QWidget* Notes(const QStringList& lines) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    // Zero margins and spacing keep the note lines stacked tight, like a single block of text.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const QString& line : lines) layout->addWidget(new QLabel(line));
    return box;
}

// A row of controls, left-aligned.
QWidget* Row(std::initializer_list<QWidget*> widgets) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : widgets) layout->addWidget(w);
    // The trailing stretch holds the controls at their natural widths against the left edge.
    layout->addStretch();
    return row;
}

// A memo with its caption lines above and its syntax lines below.
QWidget* MemoBlock(const QStringList& above, QPlainTextEdit* memo, const QStringList& below) {
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    if (!above.isEmpty()) layout->addWidget(Notes(above));
    // Stretch factor 1 gives the memo all the extra height, while the caption and syntax notes
    // keep their size.
    layout->addWidget(memo, 1);
    if (!below.isEmpty()) layout->addWidget(Notes(below));
    return block;
}

}  // namespace

TFormVImport1::TFormVImport1(QWidget* parent) : TFormFileMnt(parent) {
    setObjectName("FormVImport1");
    setWindowTitle("Voice Import Maintenance");
    resize(734, 600);  // the Main page holds more rows than the base's height shows
}

TFormVImport1::~TFormVImport1() = default;

// findChild returns nullptr when no child has that name, for example before the page holding the
// edit has been built.
QLineEdit* TFormVImport1::Edit(const std::string& field) const {
    return findChild<QLineEdit*>(Q(VoiceImportFieldEditOf(field).control));
}

// The name is built the same way MakeCheckBox builds it, "chk" plus the field.
QCheckBox* TFormVImport1::CheckBox(const std::string& field) const {
    return findChild<QCheckBox*>(Q("chk" + field));
}

QLineEdit* TFormVImport1::MakeEdit(const std::string& field) {
    const VoiceImportFieldEdit& def = VoiceImportFieldEditOf(field);
    auto* edit = new QLineEdit;
    edit->setObjectName(Q(def.control));
    // The field description supplies the length used for the limit, the validator and the width
    // below.
    const FieldDesc& desc = vImport_.Fields()[static_cast<size_t>(vImport_.FieldIndex(UpperCase(def.field)))];
    if (def.upperCase) ForceUpperCase(edit);
    // The upper bound is the largest number that fits the field's digits, so a field of length 4
    // accepts 0 to 9999.
    if (def.number) edit->setValidator(new QIntValidator(0, std::stoi(std::string(desc.length, '9')), edit));
    Fields.Bind(edit, def.field);
    edit->setMaxLength(desc.length);
    // Width is 8 pixels a character plus 12, clamped. Length 3 gives 36 and is raised to 40,
    // length 10 gives 92, and length 60 gives 492 and is capped at 380.
    edit->setFixedWidth(std::clamp(desc.length * 8 + 12, 40, 380));
    return edit;
}

// The name "chk" plus field is what CheckBox() looks for.
QCheckBox* TFormVImport1::MakeCheckBox(const std::string& field, const QString& caption) {
    auto* box = new QCheckBox(caption);
    box->setObjectName(Q("chk" + field));
    Fields.Bind(box, field);
    return box;
}

QPlainTextEdit* TFormVImport1::MakeMemo(const char* name, const std::string& field, bool fixedPitch) {
    auto* memo = new QPlainTextEdit;
    memo->setObjectName(name);
    if (fixedPitch) {
        QFont font("Courier New");
        // The Monospace style hint keeps the fallback font fixed-pitch where Courier New is
        // missing, so mapping tables line up.
        font.setStyleHint(QFont::Monospace);
        memo->setFont(font);
    }
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // No wrapping, so each mapping line stays on one screen line. The scroll bars handle long
    // lines instead.
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Fields.Bind(memo, field);
    return memo;
}

QComboBox* TFormVImport1::MakeFieldList(const char* name, const std::string& field, const QStringList& items) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    // The combo is editable, so a value that is not in the list can still be typed in and bound.
    box->setEditable(true);
    box->addItems(items);
    box->setMinimumWidth(160);
    Fields.Bind(box, field);
    return box;
}

void TFormVImport1::OpenTables() {
    ClonePrompt = "Please enter a unique Import Profile code:";
    // The table is opened and bound before any page is built, because MakeEdit reads the field
    // descriptions from vImport_.
    vImport_.Open(Installation().serverType, Installation().sharedFolder);
    BindTable(vImport_);
    KeyFieldName = "CODE";
    WizardScript = "VIMPORT";
    SetGridColumns({{"code", "Code", 120},
                    {"desc", "Description", 200},
                    {"format", "Format ", 130},
                    {"defsite", "Def Site", 60},
                    {"path", "Path", 200},
                    {"inactive", "Inactive", 60}});
    chkShowInactive->show();

    BuildMainPage();
    BuildDVIPage();
    BuildMappingPage();
    BuildExportPage();
    BuildTimeZonesPage();
    BuildVRTrainingPage();
    BuildFilenamePage();
    BuildMiscPage();

    // The filter runs last. true asks it to remember the table's current filter as the base, so
    // the inactive condition is added to that base.
    ApplyInactiveFilter(true);
}

// Rows come from the field table entries whose page is "Main", in table order. Path gets a button
// beside it, and the audio format combo is inserted after Description.
void TFormVImport1::BuildMainPage() {
    QFormLayout* form = MainLayout();
    form->setVerticalSpacing(3);
    const auto note = [](const VoiceImportFieldEdit& def) { return new QLabel(Q(def.note)); };
    for (const VoiceImportFieldEdit& def : VoiceImportFieldEdits()) {
        if (def.page != "Main") continue;
        QLineEdit* edit = MakeEdit(def.field);
        if (def.field == "Path") {
            btnBuildPath = new QPushButton("Build Input Path");
            btnBuildPath->setObjectName("btnBuildPath");
            btnBuildPath->setAutoDefault(false);
            // Guarded wraps the handler, so an exception from the click is handled there instead
            // of escaping the signal.
            connect(btnBuildPath, &QPushButton::clicked, this, [this] { Guarded([&] { btnBuildPathClick(); }); });
            form->addRow(Q(def.caption), Row({edit, btnBuildPath}));
            form->addRow("", new QLabel("Example:  %root%/public/sites/[site]/[format]/prod"));
        } else if (def.note.size() > 60) {  // a long note goes below its edit
            form->addRow(Q(def.caption), Row({edit}));
            form->addRow("", note(def));
        } else {
            form->addRow(Q(def.caption), def.note.empty() ? Row({edit}) : Row({edit, note(def)}));
        }
        if (def.field == "Desc") {
            cboFormat = new QComboBox;
            cboFormat->setObjectName("cboFormat");
            QStringList formats;
            for (const std::string& f : VoiceImportAudioFormats()) formats << Q(f);
            // The formats are listed alphabetically, whatever order VoiceImportAudioFormats
            // returns.
            formats.sort();
            cboFormat->addItems(formats);
            cboFormat->setMinimumWidth(200);
            Fields.Bind(cboFormat, "Format");
            form->addRow("Audio Format", Row({cboFormat}));
        }
    }
    // Convert Author ID and Inactive share row 0. The five long check boxes each span both columns
    // from row 1 to row 5.
    auto* checks = new QWidget;
    auto* grid = new QGridLayout(checks);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(2);
    chkInactive = MakeCheckBox("Inactive", "Inactive");
    QCheckBox* noDup = MakeCheckBox("NoDupCheck", "Do not place duplicate jobs on hold status");
    noDup->setToolTip(
        "For a job to be a duplicate ALL of these must match exactly to a job that's already been imported:  "
        "Original job number, site, doctor code, and dictate date.");
    grid->addWidget(MakeCheckBox("ConvAuthID", "Convert Author ID to Provider Code"), 0, 0);
    grid->addWidget(chkInactive, 0, 1);
    QCheckBox* const wide[] = {
        MakeCheckBox("UseOrigJob", "Use original job number for Corvello job number"), noDup,
        MakeCheckBox("Zip", "Compress the wave file using PKZIP in order to reduce download time"),
        MakeCheckBox("NoImport", "Do not import into Corvello Voice database (i.e. all jobs are exported)"),
        MakeCheckBox("ShowNoVoice", "Set status to 'No Dictation' for jobs smaller than Minimum file size")};
    int row = 1;
    for (QCheckBox* box : wide) grid->addWidget(box, row++, 0, 1, 2);
    form->addRow("", checks);

    auto* user = new QLineEdit;
    user->setObjectName("edtUserLastModified");
    auto* date = new QLineEdit;
    date->setObjectName("edtDateLastModified");
    // These two are read-only because the save code writes the stamp, not the operator.
    for (QLineEdit* e : {user, date}) e->setReadOnly(true);
    user->setFixedWidth(100);
    date->setFixedWidth(160);
    Fields.Bind(user, "UserLastModified");
    Fields.Bind(date, "DateLastModified");
    form->addRow("Last Modified ( User / Date )", Row({user, date}));
}

void TFormVImport1::BuildDVIPage() {
    TabSheetDVI = AddPage("DVI");
    TabSheetDVI->setObjectName("TabSheetDVI");
    auto* grid = new QGridLayout(TabSheetDVI);
    // The first, empty item lets the operator choose no site field.
    cboDVISiteFld = MakeFieldList("cboDVISiteFld", "DVISiteFld",
                                  {"", "DEPARTMENT", "LOCATION CODE", "ACCOUNT", "USER FIELD1", "USER FIELD2",
                                   "USER FIELD3", "USER FIELD4"});
    grid->addWidget(Row({new QLabel("DVI field that contains or represents site code"), cboDVISiteFld}), 0, 0, 1, 2);
    memDVISiteMap = MakeMemo("memDVISiteMap", "DVISiteMap", true);
    memDVIWTConv = MakeMemo("memDVIWTConv", "DVIWTConv", true);
    memDVIMapping = MakeMemo("memDVIMapping", "DVIMapping", true);
    grid->addWidget(MemoBlock({"If DVI field above represents the site code,",
                               "list the DVI code and corresponding site code:"},
                              memDVISiteMap, {"Syntax:  [DVI code]=[site code]", "Example:  2=0200"}),
                    1, 0);
    // The empty second caption line matches the two caption lines of the site map block, so both
    // memos in row 1 start at the same height.
    grid->addWidget(MemoBlock({"Work Type to Report Type conversion table", ""}, memDVIWTConv,
                              {"Syntax:  [worktype]=[report type]", "Example:  12=DS"}),
                    1, 1);
    grid->addWidget(MemoBlock({"Field mapping table"}, memDVIMapping,
                              {"Syntax:  [Corvello field]=[DVI field];[logical expression]", "Example:  USER1=ACCOUNT",
                               "Example:  USER1=ACCOUNT;WORKTYPE=\"12\""}),
                    2, 0, 1, 2);
}

void TFormVImport1::BuildMappingPage() {
    TabSheetMapping = AddPage("Mapping");
    TabSheetMapping->setObjectName("TabSheetMapping");
    auto* layout = new QVBoxLayout(TabSheetMapping);
    cboSiteMapFld = MakeFieldList("cboSiteMapFld", "SiteMapFld",
                                  {"", "WORKTYPE", "DICTLOC", "DEPARTMENT", "FACILITY", "USER1", "USER2", "USER3",
                                   "USER4", "USER5", "USER6"});
    layout->addWidget(Row({new QLabel("Field that contains or represents site code"), cboSiteMapFld}));
    memSiteMap = MakeMemo("memSiteMap", "SiteMap", true);
    // Stretch 1 lets the site map memo fill the page's remaining height.
    layout->addWidget(MemoBlock({"Site code mapping table"}, memSiteMap, {"Syntax:  [code]=[site code]", "Example:  2=0200"}),
                      1);
}

void TFormVImport1::BuildExportPage() {
    TabSheetExport = AddPage("Export");
    TabSheetExport->setObjectName("TabSheetExport");
    auto* layout = new QVBoxLayout(TabSheetExport);
    chkExport = MakeCheckBox("Export", "After importing the file, export it");
    layout->addWidget(chkExport);
    cboExpProfile = new QComboBox;
    cboExpProfile->setObjectName("cboExpProfile");
    cboExpProfile->setMinimumWidth(160);
    // The profiles are the sections of the export settings file; no file, no profiles.
    for (const std::string& section : IniFile(Installation().sharedFolder + "voice_export.ini").ReadSections())
        cboExpProfile->addItem(Q(section));
    Fields.Bind(cboExpProfile, "ExpProfile");
    layout->addWidget(Row({new QLabel("Export Profile"), cboExpProfile}));
    layout->addWidget(Notes({"Export profiles are stored in VOICE_EXPORT.INI.",
                             "You can use the INI Manager to edit export profiles."}));
    layout->addStretch();
}

void TFormVImport1::BuildTimeZonesPage() {
    TabSheetTimeZones = AddPage("Time Zones");
    TabSheetTimeZones->setObjectName("TabSheetTimeZones");
    auto* layout = new QVBoxLayout(TabSheetTimeZones);
    auto* note = new QLabel(
        "To have the program automatically adjust the dictation date and time to the time zone of the host system, "
        "specify the site code, followed by the time zone of that site using the syntax:  [site]=[timezone].  Each "
        "site should be on a separate line.");
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addWidget(Notes({"Example:  100=PST", "Hint:  Use the Right mouse button to popup a list of time zones"}));
    memSiteTZList = MakeMemo("memSiteTZList", "SiteTZList", false);
    // The filter routes this memo's key presses through eventFilter, where lower-case letters are
    // upper-cased.
    memSiteTZList->installEventFilter(this);
    layout->addWidget(memSiteTZList, 1);

    PopupMenuTZ = new QMenu(this);
    PopupMenuTZ->setObjectName("PopupMenuTZ");
    std::vector<std::string> zones;
    TimeZoneList(zones);
    for (const std::string& zone : zones) {
        QAction* item = PopupMenuTZ->addAction(Q(zone));
        // Each action carries its own zone name to TimeZoneItemClick through its text.
        connect(item, &QAction::triggered, this, [this, item] { Guarded([&] { TimeZoneItemClick(item->text()); }); });
    }
    // CustomContextMenu replaces the memo's standard edit menu with the time zone list.
    memSiteTZList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(memSiteTZList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenuTZ->popup(memSiteTZList->viewport()->mapToGlobal(at)); });
}

void TFormVImport1::BuildVRTrainingPage() {
    TabSheetVRTraining = AddPage("Voice Rec Training");
    TabSheetVRTraining->setObjectName("TabSheetVRTraining");
    auto* layout = new QVBoxLayout(TabSheetVRTraining);
    chkVRTraining = MakeCheckBox(
        "VRTraining", "Voice jobs are for voice recognition training only and will not be permanently imported");
    layout->addWidget(chkVRTraining);
    auto* form = new QFormLayout;
    for (const VoiceImportFieldEdit& def : VoiceImportFieldEdits()) {
        // Only the edits whose page is "Voice Rec Training" in the field table appear here, in
        // table order.
        if (def.page == "Voice Rec Training") form->addRow(Q(def.caption), Row({MakeEdit(def.field)}));
    }
    layout->addLayout(form);
    auto* note = new QPlainTextEdit(
        "Voice jobs imported with this profile are not imported into the Voice table.  Instead, they are exported to "
        "the voice recognition training folder, where the KVVRTRAIN program picks them up.\n\n"
        "Each job must have an associated document file in RTF, Word (DOC) or text format, with the extension given "
        "above.\n\n"
        "Jobs whose header carries no provider code are assigned the Override Provider Code above.");
    note->setObjectName("memVRTrainingNote");
    note->setReadOnly(true);
    layout->addWidget(note, 1);
}

void TFormVImport1::BuildFilenamePage() {
    TabSheetFilename = AddPage("Voice Filename");
    TabSheetFilename->setObjectName("TabSheetFilename");
    auto* layout = new QVBoxLayout(TabSheetFilename);
    auto* notes = new QLabel(
        "The following fields are used to specify where in the audio file's filename, the author ID and/or the site "
        "code are located.\nUsed primarily for files downloaded from hand-held recorders that do not have the author "
        "ID programmed in and KVRDR was not used to process them.");
    notes->setWordWrap(true);
    layout->addWidget(notes);
    auto* grid = new QGridLayout;
    // The titles keep their surrounding blanks. The field table's page values must carry the same
    // blanks to match below.
    const char* const groups[] = {" Site ", " Author ", " Work Type ", " Subject ID ", " Group "};
    int at = 0;
    for (const char* title : groups) {
        auto* group = new QGroupBox(title);
        auto* form = new QFormLayout(group);
        for (const VoiceImportFieldEdit& def : VoiceImportFieldEdits()) {
            if (def.page == title) form->addRow(Q(def.caption), MakeEdit(def.field));
        }
        if (std::string(title) == " Group ") {
            memGroupExpr = MakeMemo("memGroupExpr", "GroupExpr", false);
            memGroupExpr->setFixedHeight(60);
            memGroupExpr->installEventFilter(this);
            form->addRow("Group code expression", memGroupExpr);
        }
        // Two groups a row: Site (0,0), Author (0,1), Work Type (1,0), Subject ID (1,1), Group
        // (2,0).
        grid->addWidget(group, at / 2, at % 2);
        ++at;
    }
    layout->addLayout(grid);
    layout->addStretch();
}

void TFormVImport1::BuildMiscPage() {
    TabSheetMisc = AddPage("Misc");
    TabSheetMisc->setObjectName("TabSheetMisc");
    ParamsBox = new TKSTScrollBox;
    ParamsBox->setObjectName("ParamsBox");
    ParamsBox->SetTable(&vImport_);
    ParamsBox->SetField("misc");
    // The definition list is set once here, which is why ShowRecord only reloads the box.
    ParamsBox->SetList(vImport_.ParamDefs());
    auto* layout = new QVBoxLayout(TabSheetMisc);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ParamsBox);
}

void TFormVImport1::ValidateRecord() {
    const auto text = [this](const char* field) { return Edit(field)->text().toStdString(); };
    VoiceImportTexts texts;
    texts.code = text("Code");
    texts.desc = text("Desc");
    texts.path = text("Path");
    texts.vStatus = text("VStatus");
    texts.format = cboFormat->currentText().toStdString();
    texts.defSite = text("DefSite");
    texts.dviSiteFld = cboDVISiteFld->currentText().toStdString();
    // Only whether the site map memo holds any text is passed on, not its content.
    texts.dviSiteMapHasLine = !memDVISiteMap->toPlainText().isEmpty();
    texts.vrTraining = chkVRTraining->isChecked();
    texts.vrDocExt = text("VRDocExt");
    ValidateVoiceImportRecord(texts, [this](VoiceImportEdit which) {
        using E = VoiceImportEdit;
        // Each enum value is mapped to its control. Any value not named falls through to the VR
        // document extension edit.
        QWidget* control = which == E::Format       ? static_cast<QWidget*>(cboFormat)
                           : which == E::DVISiteFld ? static_cast<QWidget*>(cboDVISiteFld)
                           : which == E::Code       ? Edit("Code")
                           : which == E::Desc       ? Edit("Desc")
                           : which == E::Path       ? Edit("Path")
                           : which == E::VStatus    ? Edit("VStatus")
                           : which == E::DefSite    ? Edit("DefSite")
                                                    : Edit("VRDocExt");
        const std::string page = PageOfVoiceImportEdit(which);
        // Any page other than DVI or Main is taken to be the Voice Rec Training tab.
        ActivatePage(page == "DVI" ? TabSheetDVI : page == "Main" ? TabSheetMain : TabSheetVRTraining);
        control->setFocus();
    });
}

void TFormVImport1::BeforeSave() {
    VoiceImportBeforeSave(
        vImport_,
        [this] {
            // If SaveParamFields throws, the scope guard shows the Misc page so the operator sees
            // the parameter at fault. Release cancels the guard when the save succeeds.
            ScopeExit showPage([this] { ActivatePage(TabSheetMisc); });
            ParamsBox->SaveParamFields();
            showPage.Release();
        },
        "");
}

void TFormVImport1::ShowRecord() {
    // The definition list never changes, so the box is refilled without being cleared.
    ParamsBox->LoadParamFields();
    // A stored format that now has a current name is written back, and Fields.Load redisplays the
    // controls so the combo shows that name.
    const std::string current = CurrentAudioFormatName(vImport_.vStr("FORMAT"));
    if (!current.empty()) {
        vImport_.sStr("FORMAT", current);
        Fields.Load();
    }
}

void TFormVImport1::UpdateCaption(bool onLookupPage) {
    QString caption = "Voice Import Maintenance";
    // On any other page the code is added, as in "Voice Import Maintenance    Profile=ABC".
    if (!onLookupPage) caption += "    Profile=" + Q(vImport_.vStr("code"));
    setWindowTitle(caption);
}

void TFormVImport1::PageShown() {
    QWidget* page = PageControl1->currentWidget();
    // Pages without a branch here leave the focus where it was.
    if (page == TabSheetMain) Edit("Code")->setFocus();
    else if (page == TabSheetDVI) cboDVISiteFld->setFocus();
    else if (page == TabSheetExport) chkExport->setFocus();
    else if (page == TabSheetMisc) ParamsBox->SetFocus();
}

void TFormVImport1::ApplyInactiveFilter(bool rememberBaseFilter) {
    // baseFilter_ holds the remembered base filter between calls.
    kv::ApplyInactiveFilter(vImport_, baseFilter_, rememberBaseFilter, chkShowInactive->isChecked());
}

bool TFormVImport1::eventFilter(QObject* watched, QEvent* event) {
    // memSiteTZListKeyPress, memGroupExprKeyPress: typed letters become upper case.
    if ((watched == memSiteTZList || watched == memGroupExpr) && event->type() == QEvent::KeyPress) {
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        // Only a single ASCII letter from a to z is handled. Digits, Enter and all other keys go
        // on to the base filter.
        if (typed.size() == 1 && typed[0] >= 'a' && typed[0] <= 'z') {
            static_cast<QPlainTextEdit*>(watched)->insertPlainText(typed.toUpper());
            // Returning true consumes the key, so the lower-case letter is not inserted a second
            // time.
            return true;
        }
    }
    return TFormFileMnt::eventFilter(watched, event);
}

void TFormVImport1::btnBuildPathClick() {
    const std::optional<std::string> path =
        NewVoiceImportInputPath(Edit("DefSite")->text().toStdString(), cboFormat->currentText().toStdString(),
                                Edit("Path")->text().toStdString(), ConfirmMsg);
    // When no path comes back, the record and the edits are left as they were.
    if (!path) return;
    vImport_.sStr("PATH", *path);
    // The path is written into the record, and Fields.Load then shows it in the Path edit.
    Fields.Load();
}

void TFormVImport1::TimeZoneItemClick(const QString& caption) {
    // Moving to the end first makes a zone always append to the list, wherever the caret was.
    memSiteTZList->moveCursor(QTextCursor::End);
    // '&' characters are stripped from the caption, because action texts can carry them as
    // shortcut markers.
    memSiteTZList->insertPlainText(Q(StripChar('A', '&', caption.toStdString())));
}

}  // namespace kv
