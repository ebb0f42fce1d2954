#pragma once
// TFormConfig1: the maintenance window of the program configuration table. Pages Lookup, Main
// (program, site, direction and the data types that follow it, production/test, description,
// run seconds), Data Fields (the program's parameters in a parameters box over the DATA memo,
// rebuilt for the program chosen) and Mapping (the MAPPING memo, its syntax notes, the four
// standard HL7 mappings loaded from the program folder, and Load File).
//
//   TFormConfig1 w;  w.FormCreate();  w.exec();
#include <string>

#include "data/TableClasses.h"
#include "maint/FileMaintWindow.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kv {

class TKSTScrollBox;
struct StandardMapping;

class TFormConfig1 : public TFormFileMnt {
    Q_OBJECT
public:
    explicit TFormConfig1(QWidget* parent = nullptr);
    ~TFormConfig1() override;

    // Controls, by their names.
    QWidget *TabSheetData, *TabSheetMapping;
    TKSTScrollBox* ParamsBox;
    QComboBox *cboProgram, *cboDirection, *cboDatatype, *cboProdTest;
    QLineEdit *edtSite, *edtDesc, *edtRunSecs;
    QCheckBox* chkInactive;
    QPlainTextEdit* memMapping;
    QPushButton *btnHL7ADT, *btnHL7ORM, *btnHL7MFN, *BtnHL7SUI, *btnLoadFile;

protected:
    void OpenTables() override;
    void ValidateRecord() override;
    void BeforeSave() override;
    void ShowRecord() override;
    void PageShown() override;
    void ApplyInactiveFilter(bool rememberBaseFilter) override;

    void cboProgramChange();
    void cboDirectionChange();
    void cboDatatypeChange();
    void StandardMappingClick(const StandardMapping& mapping);
    void btnLoadFileClick();

private:
    void BuildMainPage();
    void BuildDataPage();
    void BuildMappingPage();
    QComboBox* MakeList(const char* name, const std::vector<std::string>& items);
    QLineEdit* MakeEdit(const char* name, const std::string& field, bool upperCase);
    void ReloadDataTypes();
    void KeepSearchDisabled();

    Config_Table config_;
    Params_Table params_;
};

}  // namespace kv
