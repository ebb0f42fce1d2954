/*
 * Builds a maintenance window over the sample table for the tests. OpenTables opens the table in
 * the folder given, binds it, sets the grid's three columns and places four bound controls on the
 * Main layout. Each overridden hook first appends its name to hooks, so a test can check which
 * hooks ran and in what order. Validation requires the code, a save fills an empty description
 * with "(none)", and a new record starts with QTY set to 1.
 */
#pragma once
// A descendant of the maintenance window for the tests: the sample table (two indexes), a few
// bound controls on "Main", a required code, and a record of the hooks it was called through.
#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "SampleTable.h"
#include "maint/FileMaintWindow.h"

namespace kv::test {

class TFormSampleMnt : public TFormFileMnt {
public:
    explicit TFormSampleMnt(std::string folder, bool withIndexes = true) : folder_(std::move(folder)), withIndexes_(withIndexes) {}
    Sample_Table table;
    QLineEdit* edtCode = nullptr;
    QLineEdit* edtDesc = nullptr;
    QCheckBox* chkInactive = nullptr;
    QPlainTextEdit* txtNotes = nullptr;
    std::vector<std::string> hooks;

protected:
    void OpenTables() override {
        hooks.push_back("OpenTables");
        // Set before Open, so a window built with withIndexes false opens the table through an
        // index routine that does nothing.
        if (!withIndexes_) table.indexes = [](Sample_Table&) {};
        table.Open(folder_);
        BindTable(table);
        KeyFieldName = "CODE";
        CloneBlankFields = "DESC";
        SetGridColumns({{"CODE", "Code", 90}, {"DESC", "Description", 200}, {"QTY", "Qty", 60}});
        // Each control gets an object name so a test can find it by that name; addRow below puts
        // it in the Main layout.
        edtCode = new QLineEdit;
        edtCode->setObjectName("edtCode");
        edtDesc = new QLineEdit;
        edtDesc->setObjectName("edtDesc");
        chkInactive = new QCheckBox("Inactive");
        chkInactive->setObjectName("chkInactive");
        txtNotes = new QPlainTextEdit;
        txtNotes->setObjectName("txtNotes");
        MainLayout()->addRow("Code", edtCode);
        MainLayout()->addRow("Description", edtDesc);
        MainLayout()->addRow("", chkInactive);
        MainLayout()->addRow("Notes", txtNotes);
        // Each control is tied to a field of the bound table by name.
        Fields.Bind(edtCode, "CODE");
        Fields.Bind(edtDesc, "DESC");
        Fields.Bind(chkInactive, "INACTIVE");
        Fields.Bind(txtNotes, "NOTES");
    }
    void AfterCreate() override { hooks.push_back("AfterCreate"); }
    void ValidateRecord() override {
        hooks.push_back("ValidateRecord");
        RequireField(nullptr, edtCode, "Code");
    }
    void BeforeSave() override {
        hooks.push_back("BeforeSave");
        // Only a blank DESC changes, becoming "(none)"; any other value is written back as it was.
        table.sStr("DESC", table.vStr("DESC").empty() ? "(none)" : table.vStr("DESC"));
    }
    void InitNewRecord() override {
        hooks.push_back("InitNewRecord");
        table.sReal("QTY", 1);
    }
    void ShowRecord() override {
        hooks.push_back("ShowRecord");
        // The hook is recorded first, then the base class still shows the record.
        TFormFileMnt::ShowRecord();
    }
    void PageShown() override {
        hooks.push_back("PageShown");
        // Focus goes to the code box only when the page shown is not the Lookup page.
        if (!OnLookupPage()) edtCode->setFocus();
    }

private:
    std::string folder_;
    bool withIndexes_;
};

}  // namespace kv::test
