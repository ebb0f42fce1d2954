/*
 * Implements the maintenance window of the program configuration table. OpenTables opens the
 * config and params tables, sets up the grid and builds the Main, Data Fields and Mapping pages.
 * ShowRecord loads the bound controls first and then rebuilds the parameters box from the
 * definitions of the program the record shows. The data type list depends on the direction and is
 * written to the record by hand, while the other controls go through the Fields bindings. A
 * program change only empties the parameters box's list, so the Data Fields page rebuilds it the
 * next time it is shown.
 */
#include "editors/ProgramConfigEditor.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "dialogs/ExceptionHandler.h"
#include "data/Installation.h"
#include "editors/ConfigLists.h"
#include "editors/ConfigMapping.h"
#include "editors/ConfigParams.h"
#include "editors/ConfigTableOpen.h"
#include "editors/ConfigValidation.h"
#include "editors/FormRows.h"
#include "editors/InactiveFilter.h"
#include "editors/ParamsBox.h"
#include "editors/ServiceSave.h"
#include "editors/UpperCaseInput.h"
#include "util/FileUtil.h"

namespace kv {

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Keeps the order of the items; an empty vector gives an empty list.
QStringList Items(const std::vector<std::string>& items) {
    QStringList list;
    for (const std::string& item : items) list << Q(item);
    return list;
}

}  // namespace

TFormConfig1::TFormConfig1(QWidget* parent) : TFormFileMnt(parent) {
    setObjectName("FormConfig1");
    // Sizable, with a minimize button.
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
}

TFormConfig1::~TFormConfig1() = default;

// The combo has no parent here; it is reparented once the caller places it in a form row.
QComboBox* TFormConfig1::MakeList(const char* name, const std::vector<std::string>& items) {
    auto* list = new QComboBox;
    list->setObjectName(name);
    list->addItems(Items(items));
    list->setMinimumContentsLength(20);
    return list;
}

// Upper case is forced before the edit is bound, so loaded and typed text both pass through it.
QLineEdit* TFormConfig1::MakeEdit(const char* name, const std::string& field, bool upperCase) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    if (upperCase) ForceUpperCase(edit);
    Fields.Bind(edit, field);
    return edit;
}

// The clone actions are hidden in both the menu and the popup; a name with no matching action is
// skipped.
void TFormConfig1::OpenTables() {
    for (const char* name : {"Clonecurrentrecord1", "popClone"}) {
        if (auto* clone = findChild<QAction*>(name)) clone->setVisible(false);
    }
    // The config table is opened before it is bound to the window.
    OpenConfigTable(config_);
    BindTable(config_);
    WizardScript = "CONFIG";
    params_.Open(Installation().serverType, Installation().sharedFolder);
    SetGridColumns({{"domain", "Domain", 0},
                    {"program", "Program ", 100},
                    {"site", "Site", 70},
                    {"datatype", "Data Type", 130},
                    {"direction", "Direction", 80},
                    {"prod-test", "Prod / Test", 75},
                    {"desc", "Description", 160},
                    {"inactive", "Inactive", 60}});
    // The domain column is given width 0 and is also hidden, so it never shows in the grid.
    cxGrid->setColumnHidden(0, true);
    chkShowInactive->show();

    BuildMainPage();
    BuildDataPage();
    BuildMappingPage();

    KeepSearchDisabled();
    // Reapplied after every sort order change so that the search box stays disabled and greyed.
    connect(cboSortBy, &QComboBox::currentIndexChanged, this, [this] { KeepSearchDisabled(); });
    ApplyInactiveFilter(true);
}

// This window is searched through the grid, the sort order and filters only.
void TFormConfig1::KeepSearchDisabled() {
    edtSearch->setEnabled(false);
    QPalette greyed = edtSearch->palette();
    // The Base colour is replaced with the Button colour, so the disabled box looks like a button
    // face instead of an input.
    greyed.setColor(QPalette::Base, greyed.color(QPalette::Button));
    edtSearch->setPalette(greyed);
}

void TFormConfig1::BuildMainPage() {
    QFormLayout* form = MainLayout();
    cboProgram = MakeList("cboProgram", ConfigProgramNames(Installation().sourceMode));
    Fields.Bind(cboProgram, "program");
    // QComboBox::activated fires only on a user's choice, so the programmatic reloads in
    // ShowRecord and ReloadDataTypes never reach these handlers.
    connect(cboProgram, &QComboBox::activated, this, [this] { Guarded([&] { cboProgramChange(); }); });
    form->addRow("Program Name", Row(cboProgram, ""));
    edtSite = MakeEdit("edtSite", "site", true);
    form->addRow("Site Code", Row(edtSite, ""));
    cboDirection = MakeList("cboDirection", ConfigDirections());
    Fields.Bind(cboDirection, "Direction");
    connect(cboDirection, &QComboBox::activated, this, [this] { Guarded([&] { cboDirectionChange(); }); });
    form->addRow("Interface Direction", Row(cboDirection, ""));
    // The data type list is bound by hand: reloading its items must not write the record.
    cboDatatype = MakeList("cboDatatype", {});
    connect(cboDatatype, &QComboBox::activated, this, [this] { Guarded([&] { cboDatatypeChange(); }); });
    form->addRow("Data Type", Row(cboDatatype, ""));
    cboProdTest = MakeList("cboProdTest", ConfigProdTestItems());
    cboProdTest->setMinimumContentsLength(6);
    cboProdTest->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Fields.Bind(cboProdTest, "prod-test");
    form->addRow("Production / Test",
                 Row(cboProdTest, "(Select the type of data that best represents what is being processed)"));
    edtDesc = MakeEdit("edtDesc", "desc", true);
    form->addRow("Description", edtDesc);
    edtRunSecs = MakeEdit("edtRunSecs", "runsecs", false);
    // Accepts zero to five digits, so "" and "99999" pass, while signs, decimals and a sixth digit
    // are refused.
    edtRunSecs->setValidator(new QRegularExpressionValidator(QRegularExpression("\\d{0,5}"), edtRunSecs));
    edtRunSecs->setMaximumWidth(80);
    form->addRow("Run Seconds", Row(edtRunSecs, "(Will override the value in the Service Control file)"));
    chkInactive = new QCheckBox("Inactive");
    chkInactive->setObjectName("chkInactive");
    Fields.Bind(chkInactive, "inactive");
    form->addRow("", chkInactive);
    form->addRow("Last Modified ( User / Date )", LastModifiedRow(Fields));
}

void TFormConfig1::BuildDataPage() {
    TabSheetData = AddPage("Data Fields");
    TabSheetData->setObjectName("TabSheetData");
    // The box only stores the table pointer and the name of the "data" memo here; nothing is read
    // until ShowRecord.
    ParamsBox = new TKSTScrollBox;
    ParamsBox->setObjectName("ParamsBox");
    ParamsBox->SetTable(&config_);
    ParamsBox->SetField("data");
    auto* layout = new QVBoxLayout(TabSheetData);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ParamsBox);
}

void TFormConfig1::BuildMappingPage() {
    TabSheetMapping = AddPage("Mapping");
    TabSheetMapping->setObjectName("TabSheetMapping");
    auto* grid = new QGridLayout(TabSheetMapping);
    int row = 0;
    for (const char* text : {"Required for KVMPI, KVORDER, and KVSCHED",
                             "Syntax:  [field name],[segment],[piece],[subpiece],[format code]",
                             "(For repeating fields, set format code to \"SENDAUTH=[code];[piece];[facility] )"}) {
        // Each note spans all three columns above the memo, the buttons and the reference text.
        grid->addWidget(new QLabel(text), row++, 0, 1, 3);
    }
    memMapping = new QPlainTextEdit;
    memMapping->setObjectName("memMapping");
    QFont courier("Courier New");
    // The monospace hint gives a fixed-pitch fallback when Courier New is missing, so the columns
    // of the mapping text stay aligned.
    courier.setStyleHint(QFont::Monospace);
    memMapping->setFont(courier);
    memMapping->setLineWrapMode(QPlainTextEdit::NoWrap);
    memMapping->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Fields.Bind(memMapping, "mapping");
    grid->addWidget(memMapping, row, 0);

    auto* buttons = new QVBoxLayout;
    const auto button = [&](const std::string& name, const std::string& caption) {
        auto* b = new QPushButton(Q(caption));
        b->setObjectName(Q(name));
        // With autoDefault off, a focused button does not become the default button that Enter
        // would press.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    for (const StandardMapping& mapping : StandardMappings()) {
        QPushButton* b = button(mapping.control, mapping.caption);
        connect(b, &QPushButton::clicked, this, [this, &mapping] { Guarded([&] { StandardMappingClick(mapping); }); });
        // A control name that matches none of the first three is stored as BtnHL7SUI.
        if (mapping.control == "btnHL7ADT") btnHL7ADT = b;
        else if (mapping.control == "btnHL7ORM") btnHL7ORM = b;
        else if (mapping.control == "btnHL7MFN") btnHL7MFN = b;
        else BtnHL7SUI = b;
    }
    buttons->addSpacing(12);
    btnLoadFile = button("btnLoadFile", "Load File");
    connect(btnLoadFile, &QPushButton::clicked, this, [this] { Guarded([&] { btnLoadFileClick(); }); });
    buttons->addStretch();
    grid->addLayout(buttons, row, 1);

    auto* reference = new QLabel(Q(MappingFormatReference()));
    reference->setObjectName("lblFormatCodes");
    reference->setWordWrap(true);
    reference->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    reference->setFixedWidth(260);
    QFont small = reference->font();
    // Shrinks the reference text to 85 percent of the label's size, for example 10 pt to 8.5 pt.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    reference->setFont(small);
    grid->addWidget(reference, row, 2);
    // The memo column and its row take all the spare space; the buttons and the 260-pixel
    // reference keep their size.
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(row, 1);
}

// The program and the data type count as chosen when their combo has a current index, and the
// direction counts as chosen when its text is not empty. When a list is missing, the callback
// switches to the Main page and focuses that combo.
void TFormConfig1::ValidateRecord() {
    const ConfigSelection selection{cboProgram->currentIndex() >= 0, !cboDirection->currentText().isEmpty(),
                                    cboDatatype->currentIndex() >= 0};
    ValidateConfigRecord(selection, [this](ConfigList list) {
        ActivatePage(TabSheetMain);
        (list == ConfigList::Program ? cboProgram : list == ConfigList::Direction ? cboDirection : cboDatatype)
            ->setFocus();
    });
}

void TFormConfig1::BeforeSave() {
    // The parameters box writes its memo only through the callback given here; ServiceBeforeSave
    // decides whether and when that callback runs.
    ServiceBeforeSave(config_, [this] { ParamsBox->SaveParamFields(); }, "");
}

// Fields.Load runs first, so cboProgram shows the record's program before the definitions are
// looked up. With no program, or no definitions for it, the box stays cleared, which leaves its
// list empty.
void TFormConfig1::ShowRecord() {
    Fields.Load();
    ParamsBox->ClearParamFields();
    if (cboProgram->currentIndex() >= 0) {
        if (auto lines = ConfigParamDefinitions(params_, cboProgram->currentText().toStdString())) {
            ParamsBox->SetList(std::move(*lines));
            ParamsBox->LoadParamFields();
        }
    }
    ReloadDataTypes();
}

void TFormConfig1::ReloadDataTypes() {
    const std::vector<std::string> types = ConfigDataTypes(cboDirection->currentText().toStdString());
    // Blocks the combo's signals while its items are replaced and reselected, so the reload does
    // not run other handlers.
    const QSignalBlocker quiet(cboDatatype);
    cboDatatype->clear();
    cboDatatype->addItems(Items(types));
    // The stored data type is matched without regard to case, so a stored "adt" selects an item
    // "ADT".
    cboDatatype->setCurrentIndex(IndexIgnoringCase(types, config_.vStr("datatype")));
}

void TFormConfig1::PageShown() {
    QWidget* page = PageControl1->currentWidget();
    if (page == TabSheetMain) cboProgram->setFocus();
    else if (page == TabSheetData && ParamsBox->List().empty()) ShowRecord();
    else if (page == TabSheetMapping) memMapping->setFocus();
}

void TFormConfig1::ApplyInactiveFilter(bool rememberBaseFilter) {
    // The namespace qualification calls the free function; an unqualified name would find this
    // member and call it again.
    kv::ApplyInactiveFilter(config_, baseFilter_, rememberBaseFilter, chkShowInactive->isChecked());
}

// The fields stay until the Data Fields page is shown again, which then rebuilds it.
void TFormConfig1::cboProgramChange() { ParamsBox->SetList({}); }

// Refills the data types for the new direction and keeps the record's stored type selected when
// the new list contains it.
void TFormConfig1::cboDirectionChange() { ReloadDataTypes(); }

// The only place where the data type reaches the record, because the combo is not bound through
// Fields.
void TFormConfig1::cboDatatypeChange() { config_.sStr("datatype", cboDatatype->currentText().toStdString()); }

void TFormConfig1::StandardMappingClick(const StandardMapping& mapping) {
    // The bound controls are reloaded only when the mapping was loaded, so the memo then shows the
    // new text.
    if (LoadStandardMapping(config_, mapping, Installation().programFolder)) Fields.Load();
}

void TFormConfig1::btnLoadFileClick() {
    QFileDialog dialog(this, "Open");
    dialog.setObjectName("OpenDialog1");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter("Any File (*)");
    dialog.setDirectory(Q(Installation().rootFolder));
    // Cancelling the dialog, or getting no file back, leaves the memo untouched.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const std::string text = LoadTextFile(dialog.selectedFiles().front().toStdString());
    // Windows line ends become plain newlines before the file's text replaces the whole memo.
    memMapping->setPlainText(Q(text).replace("\r\n", "\n"));
}

}  // namespace kv
