// The record commands of the maintenance window's File menu: clone, import, the exports,
// delete duplicates, global edit; and the Help menu's guide.
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <filesystem>

#include "dialogs/DesktopInfo.h"
#include "dialogs/ExceptionHandler.h"
#include "dialogs/PromptDialog.h"
#include "dialogs/StatusWindow.h"
#include "maint/FileMaintWindow.h"
#include "maint/MaintEntryPoints.h"
#include "maint/MaintSettings.h"
#include "util/Dialogs.h"
#include "util/Exceptions.h"
#include "util/FileUtil.h"
#include "util/ScopeExit.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"
#include "util/Trace.h"

namespace kv {

namespace {
// Restores the table's export file name when it goes out of scope.
class ExportFileNameScope {
public:
    // The name is read at construction; the destructor puts it back even when the import or export
    // between them throws.
    explicit ExportFileNameScope(TKstAdsTable& table) : table_(table), saved_(table.ExportFileName()) {}
    ~ExportFileNameScope() { table_.SetExportFileName(saved_); }
    // Not copyable, so the saved name is restored exactly once.
    ExportFileNameScope(const ExportFileNameScope&) = delete;
    ExportFileNameScope& operator=(const ExportFileNameScope&) = delete;

private:
    TKstAdsTable& table_;
    std::string saved_;
};

// Detaches the grid from the table while a command walks it; reattached in every case.
class DetachedGrid {
public:
    DetachedGrid(TKstAdsTable& table, TableGridModel* model) : quiet_(table) {
        // Release is called only when a grid model exists; quiet_ is held for the object's whole
        // scope.
        if (model) model->Release();
    }

private:
    DisabledControls quiet_;
};

// Plural(1, "record") gives "1 record" and Plural(3, "record") gives "3 records"; zero takes the
// plural form.
std::string Plural(int count, const std::string& noun) { return std::to_string(count) + " " + noun + (count == 1 ? "" : "s"); }

// Closes the status window when it goes out of scope.
struct StatusScope {
    // The status window is tied to scope, so it is closed even when the work inside throws.
    explicit StatusScope(const std::string& text) { ShowStatus(text); }
    ~StatusScope() { CloseStatus(); }
};
}  // namespace

std::string TFormFileMnt::AskFileName(bool open, const QString& title, const QString& filter, const QString& extension) {
    QFileDialog dialog(this, title);
    dialog.setObjectName(open ? "OpenDialog1" : "SaveDialog1");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(extension);
    // The folder used last in this process, not the program's working folder.
    static QString lastFolder;
    if (!lastFolder.isEmpty()) dialog.setDirectory(lastFolder);
    // The proposed file name is the table's name without its extension.
    dialog.selectFile(QString::fromStdString(RemoveExtension(Table1->TableName())));
    // A cancelled dialog yields an empty string, which every caller takes as "do nothing".
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    lastFolder = QFileInfo(dialog.selectedFiles().front()).absolutePath();
    return dialog.selectedFiles().front().toStdString();
}

bool TFormFileMnt::RefuseEmptyExport() {
    // An empty grid throws, so the export stops with the message; when there is no grid model the
    // export goes ahead.
    if (cxGridView && cxGridView->IsEmpty()) throw EFileError("No records in table to export");
    return false;
}

void TFormFileMnt::Clonecurrentrecord1Click() {
    if (!Table1) return;
    // A default prompt for a window that set none.
    if (ClonePrompt.empty()) ClonePrompt = "Please enter a unique Code:";
    // Upper case for every letter, not ASCII only: the code is typed as an operator reads it.
    const std::string answer = QString::fromStdString(PromptDlg(ClonePrompt, 60, "", "")).toUpper().toStdString();
    if (answer.empty()) return;
    std::string refused;
    {
        const WaitCursor waiting;
        // CloneRecord can leave the table on another index; the sort box and mark are refreshed
        // only when a non-primary index was in use before.
        const bool wasPrimary = Table1->CurrentIndexName() == TKstAdsTable::PrimaryIndexName();
        // CloneRecord returns an empty string on success and otherwise the reason it refused.
        refused = Table1->CloneRecord(KeyFieldName, answer, CloneBlankFields);
        if (!wasPrimary) ShowCurrentIndex();
    }
    if (!refused.empty()) {
        ErrMsg(refused);
        return;
    }
    WriteMaintLog("CLONED", true);
    // The clone is opened at once for editing.
    btnEditClick();
}

void TFormFileMnt::Import1Click() {
    if (!Table1) return;
    const std::string file = AskFileName(true, "Import (Corvello format)", "Corvello Import Files (*.exp);;All Files (*)", "exp");
    if (file.empty()) return;
    // A name the dialog accepted but that does not exist ends the command with an error.
    if (!FileFound(file)) throw EFileError("Import files not found");
    {
        // The grid lets the table go, so that an import that empties it can open it exclusively.
        DetachedGrid detached(*Table1, cxGridView);
        // The table's own export file name is saved before it is pointed at the chosen file.
        ExportFileNameScope name(*Table1);
        Table1->SetExportFileName(file);
        StatusScope status(" Importing ...");
        WriteMaintLog("Imported file " + file, false);
        Table1->Import(true, 60, false, false);
    }
    // Runs after the scope has closed, with the status window gone and the export name restored.
    Table1->First();
    const TKstAdsTable::ImportCounts& counts = Table1->LastImportCounts();
    // "\r" splits the message into lines. Example: 1 added and 2 updated gives "1 record added, 2
    // updated".
    std::string done = "Import complete\r" + Plural(counts.added, "record") + " added, " + std::to_string(counts.updated) + " updated";
    // The deleted count is shown only when it is not zero.
    if (counts.deleted) done += ", " + std::to_string(counts.deleted) + " deleted";
    ErrMsg(done, 4);
}

void TFormFileMnt::ExportAll1Click() {
    if (!Table1 || RefuseEmptyExport()) return;
    const std::string file = AskFileName(false, "Export (Corvello format)", "Corvello Export File (*.exp)", "exp");
    if (file.empty()) return;
    {
        DetachedGrid detached(*Table1, cxGridView);
        ExportFileNameScope name(*Table1);
        repaint();
        StatusScope status(" Exporting " + Table1->TableName() + " to " + file);
        WriteMaintLog("Exporting all records to file " + file, false);
        // Exporting every record walks the table; the position is saved first and restored before
        // the scope ends.
        Table1->SavePosition();
        Table1->SetExportFileName(file);
        Table1->ExportRec(true, "", false);
        Table1->RestorePosition();
    }
    ErrMsg("Export of all records complete", 4);
}

void TFormFileMnt::ExportSelectedRecord1Click() {
    if (!Table1 || RefuseEmptyExport()) return;
    const std::string file = AskFileName(false, "Export (Corvello format)", "Corvello Export File (*.exp)", "exp");
    if (file.empty()) return;
    // Unlike the other exports, this one catches its own errors and shows them as a message.
    ExportFileNameScope name(*Table1);
    try {
        repaint();
        WriteMaintLog("Exporting record", true);
        Table1->SetExportFileName(file);
        Table1->ExportRec(false, "", false);
        ErrMsg("Export of selected record complete", 4);
    } catch (const std::exception& e) {
        ErrMsg(e.what());
    }
}

void TFormFileMnt::ExportasCSVfile1Click() {
    if (!Table1 || RefuseEmptyExport()) return;
    const std::string file = AskFileName(false, "Export (CSV format)", "CSV File (*.csv)", "csv");
    if (file.empty()) return;
    {
        DetachedGrid detached(*Table1, cxGridView);
        // Runs on leaving the scope, whether the loop finishes or throws. Its own error is traced
        // and not thrown, since a destructor that throws during unwinding ends the program.
        const ScopeExit first([this] {
            try {
                Table1->First();
            } catch (const std::exception&) {  // the export's own outcome is the one to report
                TraceIgnored("CSV export: back to the first record");
            }
        });
        repaint();
        StatusScope status(" Exporting all records in CSV format ...");
        WriteMaintLog("Exporting to CSV file " + file, false);
        std::error_code ignored;
        // The file is removed first; with the error_code form a missing file sets ignored instead
        // of throwing.
        std::filesystem::remove(file, ignored);
        const std::string folder = FolderOf(file), name = FileNameOf(file);
        // CreateCSVFile is called once for each record, from the first to the end, into the same
        // folder and file name.
        for (Table1->First(); !Table1->Eof(); Table1->Next()) Table1->CreateCSVFile(folder, name, "", false, true);
    }
    ErrMsg("Export of all records in CSV format complete.\rFilename=" + file, 4);
}

void TFormFileMnt::DeleteDuplicates1Click() {
    if (!Table1 || !ConfirmMsg("OK to delete duplicate records?")) return;
    WriteMaintLog("Delete duplicates", false);
    Table1->DeleteDuplicates();
}

void TFormFileMnt::Globaledit1Click() {
    if (!Table1) return;
    // GlobalEdit() returns a callable, empty when this build provides none.
    if (!GlobalEdit()) {
        ErrMsg("Global edit is not available in this version", 4);
        return;
    }
    // The configured password and a way to ask for it are handed to PasswordPrompt; the edit runs
    // once it returns.
    PasswordPrompt(MaintenancePassword(), [](const std::string& question, int maxLength) -> std::optional<std::string> {
        return PromptDlg(question, maxLength, "PASSWORD", "");
    });
    WriteMaintLog("Global edit", false);
    GlobalEdit()(*Table1, &DataSource1, this);
    ShowCurrentIndex();  // a pass leaves the table on its primary index
}

void TFormFileMnt::SystemManagerGuide1Click() {
    const std::string url = SystemManagerGuideUrl();
    // A blank or whitespace-only address counts as unset.
    if (Trim(url).empty()) {
        ErrMsg("The address of the System Manager Guide is not set for this installation", 2);
        return;
    }
    if (!OpenUrl()(url)) ErrMsg("Could not open " + url, 2);
}

}  // namespace kv
