#pragma once
// TFormVImport1: the maintenance window of the voice import profiles. Pages Lookup, Main, DVI,
// Mapping, Export, Time Zones, Voice Rec Training, Voice Filename and Misc (the MISC memo in a
// parameters box over the table class's built-in definitions); the checks of a profile before
// it is saved; the input-path builder; the time-zone picker of the Time Zones memo; legacy
// format names shown (and saved) under their current names.
//
//   TFormVImport1 w;  w.FormCreate();  w.exec();
#include <string>

#include "data/VoiceImportTable.h"
#include "maint/FileMaintWindow.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace kv {

class TKSTScrollBox;

class TFormVImport1 : public TFormFileMnt {
    Q_OBJECT
public:
    explicit TFormVImport1(QWidget* parent = nullptr);
    ~TFormVImport1() override;

    // Controls, by their names; the one-line edits are found by the names VoiceImportFieldEdits gives.
    QWidget *TabSheetDVI, *TabSheetMapping, *TabSheetExport, *TabSheetTimeZones, *TabSheetVRTraining,
        *TabSheetFilename, *TabSheetMisc;
    QComboBox *cboFormat, *cboDVISiteFld, *cboSiteMapFld, *cboExpProfile;
    QPushButton* btnBuildPath;
    QCheckBox *chkInactive, *chkExport, *chkVRTraining;
    QPlainTextEdit *memDVISiteMap, *memDVIWTConv, *memDVIMapping, *memSiteMap, *memSiteTZList, *memGroupExpr;
    QMenu* PopupMenuTZ;
    TKSTScrollBox* ParamsBox;
    QLineEdit* Edit(const std::string& field) const;
    QCheckBox* CheckBox(const std::string& field) const;
    VoiceImport_Table& Profiles() { return vImport_; }

protected:
    void OpenTables() override;
    void ValidateRecord() override;
    void BeforeSave() override;
    void ShowRecord() override;
    void UpdateCaption(bool onLookupPage) override;
    void PageShown() override;
    void ApplyInactiveFilter(bool rememberBaseFilter) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void btnBuildPathClick();
    void TimeZoneItemClick(const QString& caption);

private:
    void BuildMainPage();
    void BuildDVIPage();
    void BuildMappingPage();
    void BuildExportPage();
    void BuildTimeZonesPage();
    void BuildVRTrainingPage();
    void BuildFilenamePage();
    void BuildMiscPage();
    QLineEdit* MakeEdit(const std::string& field);
    QCheckBox* MakeCheckBox(const std::string& field, const QString& caption);
    QPlainTextEdit* MakeMemo(const char* name, const std::string& field, bool fixedPitch);
    QComboBox* MakeFieldList(const char* name, const std::string& field, const QStringList& items);

    VoiceImport_Table vImport_;
};

}  // namespace kv
