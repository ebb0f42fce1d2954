#pragma once
// TFormJobCtrl: the maintenance window of the service control table. Pages Lookup, Main,
// Initialization (the service's INI parameters in a parameters box) and Schedule; the checks of
// a service record before it is saved; the last-modified stamp; the "This Machine" server name;
// the lookup that hides inactive services unless asked.
//
//   TFormJobCtrl w;  w.FormCreate();                    // normal mode, Lookup page
//   w.SetEditKey("KVCOMM");  w.exec();                  // or: straight to one service's Main page
#include <string>

#include "data/TableClasses.h"
#include "maint/FileMaintWindow.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace kv {

class TKSTScrollBox;

class TFormJobCtrl : public TFormFileMnt {
    Q_OBJECT
public:
    explicit TFormJobCtrl(QWidget* parent = nullptr);
    ~TFormJobCtrl() override;

    // Controls, by their names; the text edits are found by the names ServiceFieldEdits gives.
    QWidget *TabSheetInit, *TabSheetSchedule;
    TKSTScrollBox* ParamsBox;
    QComboBox *cboMode, *cboWinState;
    QCheckBox *chkInactive, *chkRestart, *chkNotServer, *chkWinService;
    QPushButton* btnThisMachine;
    QLineEdit* Edit(const std::string& field) const;

protected:
    void OpenTables() override;
    void ValidateRecord() override;
    void BeforeSave() override;
    void ShowRecord() override;
    void UpdateCaption(bool onLookupPage) override;
    void PageShown() override;
    void ApplyInactiveFilter(bool rememberBaseFilter) override;
    void btnNewClick() override;

    void btnThisMachineClick();

private:
    void BuildMainPage();
    void BuildSchedulePage();
    QLineEdit* MakeEdit(const std::string& field);
    QCheckBox* MakeCheckBox(const char* name, const QString& caption, const std::string& field);
    void ApplyThisMachineRule();

    JobCtrl_Table jobCtrl_;
    Params_Table params_;
};

}  // namespace kv
