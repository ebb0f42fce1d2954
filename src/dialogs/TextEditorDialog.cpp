/*
 * Builds a modal plain-text editor in Courier New, with a File menu and Print, OK and Cancel
 * buttons. OK and Save (F10) both accept the dialog, and the caller then reads Text(). Save As
 * writes the text to a chosen file, and Print goes through the system print dialog.
 */
#include "dialogs/TextEditorDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>
#include <fstream>

#include "dialogs/DesktopInfo.h"

namespace kv {

TFormXMemo::TFormXMemo() {
    setWindowTitle("Editor");
    setMinimumSize(500, 350);
    auto* layout = new QVBoxLayout(this);
    auto* menu = new QMenuBar(this);
    QMenu* file = menu->addMenu("&File");
    file->addAction("&Save", QKeySequence(Qt::Key_F10), this, &QDialog::accept);
    file->addAction("&Save As", this, [this] {
        const QString name = QFileDialog::getSaveFileName(this, "Save As", {}, "Text (*.txt)");
        // A name without a .txt ending, in any case, gets ".TXT" added: "notes" becomes
        // "notes.TXT", while "notes.Txt" stays as it is.
        if (!name.isEmpty()) SaveAs((name.endsWith(".txt", Qt::CaseInsensitive) ? name : name + ".TXT").toStdString());
    });
    file->addAction("&Print", this, &TFormXMemo::Print);
    layout->setMenuBar(menu);
    edit_ = new QPlainTextEdit;
    edit_->setFont(QFont("Courier New"));
    layout->addWidget(edit_);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton("&Print", QDialogButtonBox::ActionRole);
    buttons->addButton("&OK", QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Print has the action role, which neither accepts nor rejects the dialog, so it is caught
    // here from the clicked signal.
    connect(buttons, &QDialogButtonBox::clicked, this, [this, buttons](QAbstractButton* b) {
        if (buttons->buttonRole(b) == QDialogButtonBox::ActionRole) Print();
    });
    layout->addWidget(buttons);
    edit_->setFocus();
}

void TFormXMemo::SetText(const std::string& text) { edit_->setPlainText(QString::fromStdString(text)); }

std::string TFormXMemo::Text() const { return edit_->toPlainText().toStdString(); }

void TFormXMemo::SaveAs(const std::string& file) const {
    std::ofstream out(file, std::ios::binary);
    // Binary mode writes line ends as the editor gives them, and one newline is added after the
    // text.
    out << Text() << "\n";
}

void TFormXMemo::Print() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const WaitCursor waiting;
    QTextDocument document;
    // The document takes the editor's font so the page matches the screen; it prints with 1 mm
    // margins on each side.
    document.setDefaultFont(edit_->font());
    document.setPlainText(edit_->toPlainText());
    printer.setPageMargins(QMarginsF(1, 1, 1, 1), QPageLayout::Millimeter);
    document.print(&printer);
}

}  // namespace kv
