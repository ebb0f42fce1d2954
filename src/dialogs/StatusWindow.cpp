/*
 * Keeps one status dialog for the whole process in gStatus for long operations. ShowStatus creates
 * it under a wait cursor, UpdateStatus creates or refreshes it, and CloseStatus destroys it and
 * restores the cursor. StatusCancelled reports its Cancel flag. Each of the first three pumps
 * messages, so the window repaints while the caller keeps the thread busy.
 */
#include "dialogs/StatusWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "data/CorvelloSystem.h"
#include "util/MessagePump.h"

namespace kv {

namespace {
TFormStatus* gStatus = nullptr;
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
    connect(cancel, &QPushButton::clicked, this, [this] { cancelled_ = true; });
    connect(onTop, &QCheckBox::toggled, this, [this](bool top) {
        setWindowFlag(Qt::WindowStaysOnTopHint, top);
        show();
    });
    connect(&timer_, &QTimer::timeout, this, [this] {
        // step_ cycles from 1 to 100, one step a second, and the bar shows one step ahead, capped
        // at 100: step 99 shows 100, then step 100 wraps to 1 and the bar shows 2.
        step_ = step_ >= 100 ? 1 : step_ + 1;
        bar_->setValue(step_ + 1 > 100 ? 100 : step_ + 1);
    });
    timer_.start(1000);
}

void TFormStatus::Display(const std::string& text) {
    // "Saving|Row 3|" sets the caption "Saving" and the text "Row 3"; with no second bar,
    // "Saving|Row 3" gives the same result.
    const size_t bar = text.find('|');
    if (bar == std::string::npos) {
        text_->setText(QString::fromStdString(text));
    } else {
        setWindowTitle(QString::fromStdString(text.substr(0, bar)));
        const size_t second = text.find('|', bar + 1);
        text_->setText(QString::fromStdString(text.substr(bar + 1, second == std::string::npos ? std::string::npos : second - bar - 1)));
    }
    repaint();
}

void ShowStatus(const std::string& text) {
    // A visible window is left as it is, text included; a hidden one is deleted and replaced.
    if (gStatus && gStatus->isVisible()) return;
    delete gStatus;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    gStatus = new TFormStatus;
    gStatus->Display(text);
    gStatus->show();
    ProcessMessages();
}

void UpdateStatus(const std::string& text) {
    if (!gStatus) return ShowStatus(text);
    gStatus->Display(text);
    // Each update clears the Cancel flag, so a click is seen only by a StatusCancelled call made
    // before the next update.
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

bool StatusCancelled() { return gStatus && gStatus->Cancelled(); }

TFormStatus* StatusWindow() { return gStatus; }

}  // namespace kv
