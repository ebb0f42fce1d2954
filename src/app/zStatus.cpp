/*
 * Holds the operator's small Qt dialogs: one process-wide status window kept in gStatus, a
 * one-line prompt, a text editor, the message box dispatcher and a timer that ends the process
 * when the system is marked down. ShowStatus creates the status window, UpdateStatus changes its
 * text and clears Cancel, and CloseStatus destroys it. The wait cursor that ShowStatus pushes is
 * popped only by CloseStatus, so the two calls pair.
 */
#include "app/zStatus.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cstdlib>
#include <fstream>

#include "data/CorvelloSystem.h"
#include "data/uGlobal.h"
#include "util/DateText.h"
#include "util/MessagePump.h"
#include "util/StrUtil.h"

namespace kv {

namespace {
TFormStatus* gStatus = nullptr;

// In message text, '|' marks a line break.
QString Lines(const std::string& message) { return QString::fromStdString(message).replace('|', '\n'); }
}  // namespace

TFormStatus::TFormStatus() {
    setWindowTitle("Status");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
    setMinimumSize(230, 80);
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel;
    text_->setWordWrap(true);
    bar_ = new QProgressBar;
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    auto* onTop = new QCheckBox("Display On Top ");
    onTop->setChecked(true);
    auto* cancel = new QPushButton("Cancel");
    layout->addWidget(text_);
    layout->addWidget(bar_);
    layout->addWidget(onTop);
    layout->addWidget(cancel);
    // Cancel only sets a flag that StatusCancelled reports; the long operation must poll it to
    // stop.
    connect(cancel, &QPushButton::clicked, this, [this] { cancelled_ = true; });
    connect(onTop, &QCheckBox::toggled, this, [this](bool top) {
        // Changing window flags hides a Qt window, so it is shown again.
        setWindowFlag(Qt::WindowStaysOnTopHint, top);
        show();
    });
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The step cycles 1..100, and the bar shows step + 1 capped at 100. From 0 the first tick
        // shows 2, step 99 shows 100, and step 100 wraps to 1. At one tick a second, a sweep takes
        // about 100 seconds.
        step_ = step_ >= 100 ? 1 : step_ + 1;
        bar_->setValue(step_ + 1 > 100 ? 100 : step_ + 1);
    });
    timer_.start(1000);
}

void TFormStatus::Display(const std::string& text) {
    // "Copy|Copying files|" sets the title "Copy" and the text "Copying files". "Copy|Copying"
    // with no second bar sets the text to the rest, "Copying".
    const size_t bar = text.find('|');
    if (bar == std::string::npos) {
        text_->setText(QString::fromStdString(text));
    } else {
        setWindowTitle(QString::fromStdString(text.substr(0, bar)));
        const size_t second = text.find('|', bar + 1);
        text_->setText(QString::fromStdString(text.substr(bar + 1, second == std::string::npos ? std::string::npos : second - bar - 1)));
    }
    // repaint paints at once instead of queuing an update, because the caller is usually busy and
    // not running the event loop.
    repaint();
}

void ShowStatus(const std::string& text) {
    // A visible window keeps its text, and this call's text is ignored; UpdateStatus changes it.
    if (gStatus && gStatus->isVisible()) return;
    delete gStatus;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    gStatus = new TFormStatus;
    gStatus->Display(text);
    gStatus->show();
    // The events are processed so the window appears before the caller's long work begins.
    ProcessMessages();
}

void UpdateStatus(const std::string& text) {
    // Without a window, an update opens one.
    if (!gStatus) return ShowStatus(text);
    gStatus->Display(text);
    gStatus->ClearCancel();
    ProcessMessages();
}

void CloseStatus() {
    if (!gStatus) return;
    gStatus->hide();
    delete gStatus;
    gStatus = nullptr;
    QApplication::restoreOverrideCursor();
    ProcessMessages();
}

// With no window, this is false.
bool StatusCancelled() { return gStatus && gStatus->Cancelled(); }

TFormStatus* StatusWindow() { return gStatus; }

std::string PromptDlg(const std::string& question, int maxLength, const std::string& mask, const std::string& defaultText) {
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
    if (maxLength > 0) {
        edit->setMaxLength(maxLength);
        // The width is 12 pixels a character, with 24 for a single one, capped at 370. A maxLength
        // of 10 gives 120, and 40 gives 370.
        edit->setFixedWidth(std::min(maxLength == 1 ? 24 : 12 * maxLength, 370));
    }
    if (SameText(mask, "PASSWORD")) edit->setEchoMode(QLineEdit::Password);
    else if (!mask.empty()) edit->setInputMask(QString::fromStdString(mask));
    edit->setText(QString::fromStdString(TrimRight(defaultText)));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    // Cancel and an accepted empty entry both return "".
    return dialog.exec() == QDialog::Accepted ? edit->text().toStdString() : std::string();
}

TFormXMemo::TFormXMemo() {
    setWindowTitle("Editor");
    setMinimumSize(500, 350);
    auto* layout = new QVBoxLayout(this);
    auto* menu = new QMenuBar(this);
    QMenu* file = menu->addMenu("&File");
    // Save only accepts the dialog; the caller takes Text() afterwards.
    file->addAction("&Save", QKeySequence(Qt::Key_F10), this, &QDialog::accept);
    file->addAction("&Save As", this, [this] {
        const QString name = QFileDialog::getSaveFileName(this, "Save As", {}, "Text (*.txt)");
        // ".TXT" is added unless the name already ends in ".txt" in any case, so "notes" becomes
        // "notes.TXT".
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
    // The Print button has ActionRole, which emits neither accepted nor rejected, so it is caught
    // through clicked.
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
    // Binary mode writes the text as it is, and one newline is added at the end.
    out << Text() << "\n";
}

void TFormXMemo::Print() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QTextDocument document;
    document.setDefaultFont(edit_->font());
    document.setPlainText(edit_->toPlainText());
    // The printed page gets 1 mm margins.
    printer.setPageMargins(QMarginsF(1, 1, 1, 1), QPageLayout::Millimeter);
    document.print(&printer);
    QApplication::restoreOverrideCursor();
}

void ShowMessage(const std::string& message, int kind) {
    // Here the title is the application display name, and '|' in the message becomes a line break.
    const QString title = QApplication::applicationDisplayName();
    switch (kind) {
        case 0:
            QMessageBox(QMessageBox::Critical, title, Lines(message), QMessageBox::Abort).exec();
            std::_Exit(255);
        case 1: QMessageBox::critical(nullptr, title, Lines(message)); break;
        case 2:
        case 3: QMessageBox::warning(nullptr, title, Lines(message)); break;
        case 4: QMessageBox::information(nullptr, title, Lines(message)); break;
        case 6:
            ShowStatus(message);
            DelayTicks(110, true);
            CloseStatus();
            break;
        default: break;
    }
}

void StartSystemDownWatch(QObject* owner) {
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, owner, [timer] {
        const TInstallation& g = Installation();
        // In any source mode other than '1' the watch stops for good.
        if (g.sourceMode != '1') return timer->stop();
        // The programs listed here keep running whatever the marker says; the timer keeps ticking
        // for them.
        static const char* const kExempt[] = {"KVPURGE", "KVUTILS", "KVSTRUCT", "KVSETUP", "KVBUILDUPDATE", "KVSTARTSTOP"};
        for (const char* p : kExempt) {
            if (g.programId == p) return;
        }
        bool down = false;
        try {
            down = SystemIsDown();
        } catch (const std::exception&) {
        }
        if (!down) return;
        timer->stop();
        // KVREQSVR ends at once. Every other program shows the notice for 10 seconds first.
        if (g.programId != "KVREQSVR") {
            ShowStatus("Corvello will be shutting down in 10 seconds...");
            SleepProcessingMessages(10000);
        }
        std::_Exit(0);
    });
    // The first check runs 10 seconds after the start, then every 10 seconds.
    timer->start(10000);
}

}  // namespace kv
