#pragma once
// TFormKVWiz ("Corvello File Wizard"): creates a record of a maintained table from a script of
// the Scripts table. It lists the scripts of the window's table, asks for the values the chosen
// script needs (site, form, device, location, printer, its own prompts), puts them into the
// script's template and imports the result into the table, which is left on the new record.
//
//   TFormKVWiz wizard(dm);
//   wizard.Table = &table;  wizard.Script_Table = "jobctrl";  wizard.SiteCode = "";
//   wizard.FormShow();                     // raises for a missing table or script table name
//   if (wizard.exec() == QDialog::Accepted) ...   // the table stands on the record added
#include <QDialog>
#include <string>

#include "data/TableClasses.h"
#include "lookup/LookupGrid.h"

class QAction;
class QPushButton;

namespace kv {

class TDM;
struct TWizardScript;

class TFormKVWiz : public QDialog {
public:
    // Creation: opens the Scripts table of the installation's shared folder and binds the grid.
    // The sites, forms and device tables of `dm` serve the lookups.
    explicit TFormKVWiz(TDM& dm, QWidget* parent = nullptr);
    ~TFormKVWiz() override;

    // Published properties: the table that receives the record, the TABLENAME of its scripts
    // and the site the record is for (optional).
    TKstAdsTable* Table = nullptr;
    std::string Script_Table, SiteCode;

    // Showing: checks the properties and lists the scripts offered to this installation.
    void FormShow();

    TLookupGrid* grdWizard;
    QAction* DetailDescription1;
    QPushButton *btnOK, *btnCancel;

    Scripts_Table& Scripts() { return scripts_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closing also closes the detail description the wizard showed.
    void done(int result) override;

private:
    void btnOKClick();
    void DetailDescription1Click();
    // The standard prompts; false when one was cancelled or left empty (the check reports it).
    bool AskStandardPrompts(const TWizardScript& script);
    TSchemaTable& OpenedTable(const char* className);
    void ImportLines(const std::vector<std::string>& lines);

    TDM& dm_;
    Scripts_Table scripts_;
    bool statusShown_ = false;
};

// The wizard as the maintenance windows' New command uses it (SetFileWizardEntry): true when a
// record was added, the table standing on it.
bool ShowFileWizard(TDM& dm, TKstAdsTable& table, const std::string& script, const std::string& site, QWidget* parent);

}  // namespace kv
