/*
 * Builds a modal prompt with a wrapped question, one line edit and OK/Cancel. AskPrompt returns
 * the edit's text, or nullopt when the dialog is not accepted; PromptDlg turns that nullopt into
 * an empty string.
 */
#include "dialogs/PromptDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "util/StrUtil.h"

namespace kv {

// Here a cancel and an empty entry look the same; AskPrompt tells them apart.
std::string PromptDlg(const std::string& question, int maxLength, const std::string& mask, const std::string& defaultText) {
    return AskPrompt(question, maxLength, mask, defaultText).value_or("");
}

std::optional<std::string> AskPrompt(const std::string& question, int maxLength, const std::string& mask,
                                     const std::string& defaultText) {
    QDialog dialog;
    dialog.setWindowTitle("Prompt");
    dialog.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QString::fromStdString(question));
    label->setWordWrap(true);
    label->setFixedWidth(361);
    auto* edit = new QLineEdit;
    edit->setObjectName("edtPrompt");
    edit->setFont(QFont("Courier New"));
    edit->setFixedWidth(370);
    // A length limit also narrows the edit to 12 pixels a character, 24 for one, at most 370: 10
    // gives 120, and 40 gives 370.
    if (maxLength > 0) {
        edit->setMaxLength(maxLength);
        edit->setFixedWidth(std::min(maxLength == 1 ? 24 : 12 * maxLength, 370));
    }
    // "PASSWORD" in any case hides the typing; any other non-empty mask becomes a Qt input mask.
    if (SameText(mask, "PASSWORD")) edit->setEchoMode(QLineEdit::Password);
    else if (!mask.empty()) edit->setInputMask(QString::fromStdString(mask));
    // Trailing blanks of the default are dropped before it is shown.
    edit->setText(QString::fromStdString(TrimRight(defaultText)));
    // A masked edit takes typing only at its slots: the cursor goes back to the first one (setting
    // the text left it past the last), with the text selected for typing over.
    if (edit->echoMode() == QLineEdit::Normal && !mask.empty()) edit->selectAll();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    // Cancel, Escape and closing the window all give nullopt; the edit, owned by the dialog, is
    // still alive for the read below.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return edit->text().toStdString();
}

}  // namespace kv
