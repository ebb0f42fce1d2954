#pragma once
// TFormGlobalEdit: the Global Edit dialog. It changes one field of every record of a maintained
// table that its filter matches (or deletes or recalls records), on the window's own table
// object, so it sees the same records as the window's grid.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

namespace kv {

class TKstAdsTable;
class TDataSource;

class TFormGlobalEdit : public QDialog {
    Q_OBJECT
public:
    explicit TFormGlobalEdit(QWidget* parent = nullptr);

    // Binds the dialog to `table`; `gridSource`, when given, is the grid's data source, detached
    // from the table while a pass runs.
    void SetTable(TKstAdsTable* table, TDataSource* gridSource = nullptr);
    // Checks, asks, runs the pass and restores (see GlobalEditPass.h); afterwards offers to send
    // the changes of a remote-export table to the remote users.
    void RunOperation(int op);

    // Cancel and Escape: close while idle, ask a running pass to stop at the next record.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void btnOKClick();
    void FillFieldLists();

    TKstAdsTable* table_ = nullptr;
    TDataSource* gridSource_ = nullptr;
    bool remoteExport_ = false;
    bool stopRequested_ = false;
    bool running_ = false;

    QComboBox* cboOperation;
    QComboBox* cboSourceField;
    QComboBox* cboTargetField;
    QLineEdit* edtOldValue;
    QLineEdit* edtNewValue;
    QLineEdit* edtValueExpr;
    QPlainTextEdit* memFilter;
    QMenu* PopupMenuFieldsList;
    QCheckBox* chkTestMode;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QStatusBar* StatusBar;
};

// The "Global edit" command of a maintenance window: the dialog on `table`, shown modally.
void ShowGlobalEdit(TKstAdsTable& table, TDataSource* gridSource, QWidget* parent = nullptr);

}  // namespace kv
