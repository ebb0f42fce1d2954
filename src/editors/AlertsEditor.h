#pragma once
// TFormAlerts: the maintenance window of the alerts table. Pages Lookup, Main (id, description,
// the event type group, hours and other event value, repeat/clear/inactive), Sites, Schedule,
// Table, Folder/File and Email; the checks that know which pages each event type must fill in;
// the last-modified stamp; the lookup that hides inactive alerts unless asked.
//
//   TFormAlerts w;  w.FormCreate();  w.exec();
#include <map>
#include <string>

#include "data/TableClasses.h"
#include "editors/AlertValidation.h"
#include "maint/FileMaintWindow.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kv {

class TFormAlerts : public TFormFileMnt {
    Q_OBJECT
public:
    explicit TFormAlerts(QWidget* parent = nullptr);
    ~TFormAlerts() override;

    // Controls, by their names; the edits are found by their field names.
    QWidget *TabSheetSites, *TabSheetSchedule, *TabSheetTable, *TabSheetFolder, *TabSheetEmail;
    QGroupBox* rgAlertType;
    QButtonGroup* AlertTypeButtons;
    QCheckBox *chkRepeat, *chkClear, *chkInactive, *chkAllSites;
    QPlainTextEdit *memSites, *memFilter, *memAlertMsg;
    QPushButton *btnTablePathBrowse, *btnFolderBrowse;
    QLineEdit* Edit(const std::string& field) const;

protected:
    void OpenTables() override;
    void ValidateRecord() override;
    void BeforeSave() override;
    void UpdateCaption(bool onLookupPage) override;
    void PageShown() override;
    void ApplyInactiveFilter(bool rememberBaseFilter) override;

    void btnTablePathBrowseClick();
    void btnFolderBrowseClick();

private:
    void BuildMainPage();
    void BuildSitesPage();
    void BuildSchedulePage();
    void BuildTablePage();
    void BuildFolderPage();
    void BuildEmailPage();
    QLineEdit* MakeEdit(const std::string& field, bool upperCase, int maxLength = 0);
    QLineEdit* MakeNumberEdit(const std::string& field, const QString& pattern);
    QCheckBox* MakeCheckBox(const char* name, const QString& caption, const std::string& field);
    QPlainTextEdit* MakeMemo(const char* name, const std::string& field);
    QWidget* ControlOf(AlertControl control) const;
    QWidget* PageOf(AlertControl control) const;
    void ShowAlertType();
    // A folder chooser titled `title`, starting at `start` (or nowhere when it is not a folder);
    // the chosen folder goes into `field`.
    void ChooseFolder(const QString& title, const std::string& field);

    Alerts_Table alerts_;
    std::map<std::string, QLineEdit*> edits_;
    int recordListener_ = 0;
};

}  // namespace kv
