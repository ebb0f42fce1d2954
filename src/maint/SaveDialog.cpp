/*
 * Builds the modal save question and returns its answer. The constructor lays out a bold header,
 * three instruction lines and the Cancel, Save and Abort buttons; each button ends the dialog with
 * its Answer's number as the result code. Ask beeps, puts the focus on Cancel and turns what exec
 * returned back into an Answer.
 */
#include "maint/SaveDialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

TFormSaveDlg::TFormSaveDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("FormSaveDlg");
    setWindowTitle("Alert!");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    auto* layout = new QVBoxLayout(this);
    header_ = new QLabel("Data has been modified!");
    header_->setObjectName("lblHeader");
    QFont bold = header_->font();
    bold.setBold(true);
    header_->setFont(bold);
    layout->addWidget(header_);
    for (const char* line : {"Press CANCEL to return to the edit screen", "Press SAVE to save your changes and exit",
                             "Press ABORT to exit without saving"}) {
        layout->addWidget(new QLabel(line));
    }
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton("&Cancel");
    auto* save = new QPushButton("&Save");
    auto* abort = new QPushButton("&Abort");
    cancel->setObjectName("btnCancel");
    save->setObjectName("btnSave");
    abort->setObjectName("btnAbort");
    // Return presses the button that has the focus (Cancel when the question opens).
    for (QPushButton* b : {cancel, save, abort}) {
        b->setAutoDefault(true);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    // Cancel's number is 0, the same as a rejected dialog's result, so Ask reads Escape and the
    // close box as Cancel.
    connect(cancel, &QPushButton::clicked, this, [this] { done(Cancel); });
    connect(save, &QPushButton::clicked, this, [this] { done(Save); });
    connect(abort, &QPushButton::clicked, this, [this] { done(Abort); });
    cancel->setFocus();
}

void TFormSaveDlg::SetHeader(const QString& text) { header_->setText(text); }

TFormSaveDlg::Answer TFormSaveDlg::Ask() {
    QApplication::beep();
    // Found by the object name the constructor gave it. The focus is set again on each call, so a
    // dialog that is asked more than once starts on Cancel each time, and Return presses Cancel.
    findChild<QPushButton*>("btnCancel")->setFocus();
    // Escape and the close box reject the dialog: the answer Cancel.
    return static_cast<Answer>(exec());
}

}  // namespace kv
