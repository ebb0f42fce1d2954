/*
 * A dialog that lists the import scripts for one table, asks the operator for the values a chosen
 * script needs, fills the script's import template with them, and imports the result into the
 * target table. ShowFileWizard sets Table, Script_Table and SiteCode, calls FormShow to check them
 * and filter the scripts, and then runs the dialog. OK or Enter runs btnOKClick, which prompts
 * into the wizard variables, checks them, may ask for confirmation, and hands the filled lines to
 * ImportLines. The grid is bound to scripts_, so the destructor deletes the grid before closing
 * that table.
 */
#include "wizard/FileWizard.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "dialogs/DesktopInfo.h"
#include "dialogs/ExceptionHandler.h"
#include "dialogs/PromptDialog.h"
#include "dialogs/StatusWindow.h"
#include "data/DataModule.h"
#include "data/Installation.h"
#include "lookup/DeviceLookup.h"
#include "lookup/FormsLookup.h"
#include "lookup/SiteLookup.h"
#include "util/Dialogs.h"
#include "util/Exceptions.h"
#include "util/ScopeExit.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"
#include "wizard/MiscPrompt.h"
#include "wizard/WizardScript.h"
#include "wizard/WizardVariables.h"

namespace kv {

TFormKVWiz::TFormKVWiz(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setWindowTitle("Corvello File Wizard");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    auto* layout = new QVBoxLayout(this);
    grdWizard = new TLookupGrid;
    grdWizard->setObjectName("grdWizard");
    grdWizard->setContextMenuPolicy(Qt::ActionsContextMenu);
    DetailDescription1 = new QAction("Detail Description", grdWizard);
    DetailDescription1->setObjectName("DetailDescription1");
    grdWizard->addAction(DetailDescription1);
    layout->addWidget(grdWizard);
    auto* buttons = new QHBoxLayout;
    btnOK = new QPushButton("OK");
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton("Cancel");
    btnCancel->setObjectName("btnCancel");
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    setFixedSize(680, 320);

    grdWizard->installEventFilter(this);
    connect(btnOK, &QPushButton::clicked, this, [this] { Guarded([&] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(DetailDescription1, &QAction::triggered, this, [this] { Guarded([&] { DetailDescription1Click(); }); });

    // The Scripts table is opened here, before the grid binds to it; FormShow only filters it.
    scripts_.Open(Installation().serverType, Installation().sharedFolder);
    grdWizard->Bind(scripts_, {{"TABLENAME", "Table", 80}, {"KEY", "Key", 110}, {"DESC", "Description", 0}});
}

void TFormKVWiz::done(int result) {
    // A description shown through the context menu is closed together with the dialog, however the
    // dialog ends.
    if (statusShown_) CloseStatus();
    statusShown_ = false;
    QDialog::done(result);
}

TFormKVWiz::~TFormKVWiz() {
    delete grdWizard;  // the grid lets go of the Scripts table before it closes
    scripts_.CloseTable();
}

void TFormKVWiz::FormShow() {
    // The codes are normalised in place, so the later lookups and filters see them trimmed and
    // upper-cased.
    Script_Table = UpperCase(Trim(Script_Table));
    SiteCode = UpperCase(Trim(SiteCode));
    if (!Table) throw EVeltError("Table not set in FormKVWiz");
    if (Script_Table.empty()) throw EVeltError("Invalid Script_Table: ");
    StartWizardRun();
    if (!SiteCode.empty()) {
        // A fixed site code must exist in the Sites table; otherwise the wizard raises before it
        // is shown.
        if (!OpenedTable("Sites_Table").FindKey({SiteCode})) throw EVeltError("Invalid site code: " + SiteCode);
        SetWizardValue("%site%", SiteCode);
    }
    scripts_.ApplyFilter(WizardScriptFilter(Script_Table, Installation().sourceMode));
    scripts_.First();
    FormatGrid(*grdWizard);
    grdWizard->setFocus();
}

bool TFormKVWiz::eventFilter(QObject* watched, QEvent* event) {
    // Return or Enter on the grid acts as OK and is consumed, so the grid itself never receives
    // it.
    if (watched == grdWizard && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Guarded([&] { btnOKClick(); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormKVWiz::DetailDescription1Click() {
    // RecNo 0 is taken as having no current script, and the blank text then gives the fallback
    // message.
    const std::string text = scripts_.RecNo() != 0 ? scripts_.vStr("LONGDESC") : std::string();
    // UpdateStatus, not ShowStatus: a second script's description replaces the first one's.
    UpdateStatus(IsBlank(text) ? "Detail Description| Sorry, no detailed description available" : "Detail Description|" + text);
    statusShown_ = true;
}

TSchemaTable& TFormKVWiz::OpenedTable(const char* className) {
    TSchemaTable& table = dm_.Table(className);
    // Opens the data module's table on first use, with the installation's server type and shared
    // folder; a table that is already active is used as it is.
    if (!table.Active()) table.Open(Installation().serverType, Installation().sharedFolder);
    return table;
}

bool TFormKVWiz::AskStandardPrompts(const TWizardScript& script) {
    // Source mode '1' selects lookup dialogs; any other mode asks for typed codes.
    const bool lookups = Installation().sourceMode == '1';
    // A code typed at a prompt (5 characters, upper-cased) into a placeholder; false when empty.
    const auto typed = [](const char* question, const char* name) {
        const std::string answer = UpperCase(Trim(PromptDlg(question, 5, "", "")));
        if (!answer.empty()) SetWizardValue(name, answer);
        return !answer.empty();
    };
    // The forms and devices of the site the record is for.
    const auto site = [this] { return SiteCode.empty() ? WizardValue("%site%") : SiteCode; };
    // A fixed site skips the site prompt, since btnOKClick stored it before calling here.
    if (script.promptSite && SiteCode.empty()) {
        if (lookups) {
            TSchemaTable& sites = OpenedTable("Sites_Table");
            TFormSiteLookup lookup(sites, this);
            // Cancelling any prompt returns false and leaves the values set so far in place.
            if (lookup.exec() != QDialog::Accepted) return false;
            SetWizardValue("%site%", Trim(sites.vStr("SITE")));
        } else if (!typed("Site code: ", "%site%")) {
            return false;
        }
    }
    if (script.promptForm) {
        if (lookups) {
            TSchemaTable& forms = OpenedTable("Forms_Table");
            TFormFormsLookup lookup(forms, site(), this);
            if (lookup.exec() != QDialog::Accepted) return false;
            SetWizardValue("%form%", Trim(forms.vStr("FORMCODE")));
        } else if (!typed("Form code: ", "%form%")) {
            return false;
        }
    }
    if (script.promptDev) {
        if (lookups) {
            TSchemaTable& devices = OpenedTable("Device_Table");
            TFormDeviceLookup lookup(devices, site(), script.devType, this);
            if (lookup.exec() != QDialog::Accepted) return false;
            SetWizardValue("%device%", Trim(devices.vStr("DEVCODE")));
        } else if (!typed("Device code: ", "%device%")) {
            return false;
        }
    }
    if (script.promptLoc) {
        std::string answer;
        // Asks again until the answer is 1 or 2; an empty answer cancels.
        do {
            answer = Trim(PromptDlg("Device Location:\r(1=Host, 2=Remote)", 1, "0", ""));
        } while (!answer.empty() && answer != "1" && answer != "2");
        if (answer.empty()) return false;
        SetWizardValue("%loc%", WizardLocationCode(answer));
    }
    if (script.promptPrt) {
        QPrinter printer;
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted) return false;
        SetWizardValue("%printer%", printer.printerName().toStdString());
    }
    return true;
}

void TFormKVWiz::ImportLines(const std::vector<std::string>& lines) {
    // A file of this process's own in the temporary folder: no other user's file is followed or
    // overwritten, and two wizards never share one.
    std::string path = TempFolder() + "kvwizXXXXXX.exp";
    // mkstemps replaces the six X's, keeps the 4-character ".exp" suffix, and creates the file
    // exclusively with access for its owner only.
    const int fd = ::mkstemps(path.data(), 4);
    if (fd < 0) throw EVeltError("Could not create the wizard's import file in " + TempFolder() + ": " + std::strerror(errno));
    ::close(fd);
    {
        // The file is reopened by name for writing, with each line ended by CR LF.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) out << line << "\r\n";
        if (!out) {
            ::unlink(path.c_str());
            throw EVeltError("Could not write the wizard's import file " + path);
        }
    }
    const std::string saved = Table->ExportFileName();
    Table->SetExportFileName(path);
    // If Import raises, this guard puts back the previous export file name and removes the
    // temporary file.
    ScopeExit undo([&] {
        Table->SetExportFileName(saved);
        ::unlink(path.c_str());
    });
    Table->Import(true, 60, false, false);
    undo.Release();
    Table->SetExportFileName(saved);
}

void TFormKVWiz::btnOKClick() {
    // Raises before any prompt when there is no current script (RecNo 0) or its IMPORT field is
    // blank.
    if (scripts_.RecNo() == 0 || IsBlank(scripts_.vStr("IMPORT"))) throw EVeltError("Selected script has no import data defined");
    const TWizardScript script = ReadWizardScript(scripts_);
    const std::vector<TMiscPrompt> misc = ParseMiscPrompts(script.promptMisc);
    // Each try starts afresh: only the values asked for now reach the record.
    StartWizardRun();
    if (!SiteCode.empty()) SetWizardValue("%site%", SiteCode);
    // A cancelled standard prompt skips the misc prompts, but the values gathered so far still go
    // on to CheckWizardValues.
    if (AskStandardPrompts(script)) {
        for (const TMiscPrompt& p : misc) {
            // Asked until answered; Cancel gives up this try and leaves the wizard open.
            std::optional<std::string> answer;
            // AskPrompt gives nothing on Cancel; a blank answer shows a message and the prompt is
            // asked again.
            while ((answer = AskPrompt(p.prompt, p.length, "", "")) && Trim(*answer).empty()) {
                ErrMsg("Please enter a value", 4);
            }
            if (!answer) return;
            const std::string value = Trim(*answer);
            SetWizardValue(p.varName, p.upperCase ? UpperCase(value) : value);
        }
    }
    CheckWizardValues(script, WizardVariables());
    // Declining the confirmation leaves the dialog open with nothing imported.
    if (script.confirm && !ConfirmMsg("OK to add record to " + script.tableName + "?")) return;
    // The filled template becomes the lines of the import file.
    ImportLines(SubstituteWizardTemplate(script.importText, WizardVariables()));
    // A message the operator closes: the status window would keep its wait cursor over the
    // record the operator goes on to edit.
    if (!IsBlank(script.reminder)) ErrMsg("Reminder!|" + script.reminder, 4);
    // The dialog closes as accepted only after the import and any reminder.
    accept();
}

bool ShowFileWizard(TDM& dm, TKstAdsTable& table, const std::string& script, const std::string& site, QWidget* parent) {
    // The dialog is created on the stack, so it and its widgets end when this function returns.
    TFormKVWiz wizard(dm, parent);
    wizard.Table = &table;
    wizard.Script_Table = script;
    wizard.SiteCode = site;
    // FormShow raises on a missing table, a blank script or an unknown site before the dialog
    // appears, so the caller gets the exception and no wizard is shown.
    wizard.FormShow();
    return wizard.exec() == QDialog::Accepted;
}

}  // namespace kv
