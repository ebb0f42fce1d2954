#pragma once
// TFormLogView: the log viewer window. The log folders and their daily tables on the left, the
// chosen table's lines in a grid with the filters above it; follow mode shows lines as other
// programs write them. It binds the display-free parts (LogFolders, LogPager, LogCsv).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <string>

#include "kvlogv/LogLinesModel.h"

namespace kv {

class TFormLogView : public QMainWindow {
    Q_OBJECT
public:
    // `path`: the folder given by /Path=; `fileName`: the table given by /Filename= (any case, with
    // or without extension), blank for today's or else the newest.
    TFormLogView(const std::string& path, const std::string& fileName, QWidget* parent = nullptr);

    LogLinesModel& Model() { return model_; }
    // The folder and table shown ("" when none).
    std::string Folder() const;
    std::string TableName() const;
    // The status line.
    QString StatusText() const;

    void ShowTable(const std::string& tableName);
    // Applies the filter controls; a bad date is reported in the status line and nothing changes.
    void ApplyFilter();
    // The shown lines (the selected ones when some are selected) as CSV.
    std::string ShownCsv() const;
    // Writes the shown lines to `fileName` as CSV; false (and the status line says why) when it
    // cannot be written.
    bool ExportCsv(const QString& fileName);
    // One follow step: reads the lines written since the last one shown.
    void FollowTick();

private:
    void ShowFolder(const std::string& folder);
    void SetFollow(bool on);
    // Shows the lines at the end of the window and enough of them to fill the grid.
    void ShowEnd();
    void LoadOlderAtTop();
    void UpdateStatus();
    void Report(const QString& text);
    void KeepTopRow(int removed);

    LogLinesModel model_;
    QComboBox* cboFolder_ = nullptr;
    QListWidget* lstTables_ = nullptr;
    QTableView* grdLines_ = nullptr;
    QComboBox* cboLevel_ = nullptr;
    QLineEdit* edtText_ = nullptr;
    QLineEdit* edtFromDate_ = nullptr;
    QLineEdit* edtToDate_ = nullptr;
    QCheckBox* chkFollow_ = nullptr;
    QLabel* lblStatus_ = nullptr;
    QTimer tmrFollow_;
    QString problem_;  // shown before the status until the next action
    int topRowBeforeDrop_ = -1;
};

}  // namespace kv
