#pragma once
// TFormSaveDlg: the question asked when unsaved changes would be lost.
#include <QDialog>

class QLabel;

namespace kv {

class TFormSaveDlg : public QDialog {
public:
    // The answers: Cancel returns to the record, Save saves it, Abort drops the changes.
    enum Answer { Cancel = 0, Save = 1, Abort = 2 };

    explicit TFormSaveDlg(QWidget* parent = nullptr);
    // The header line ("Data has been modified!" unless replaced).
    void SetHeader(const QString& text);
    // Shows the dialog modally (with a beep) and returns the answer.
    Answer Ask();

private:
    QLabel* header_;
};

}  // namespace kv
