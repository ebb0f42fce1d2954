#pragma once
// The process-wide status window for long operations: a text, a creeping progress bar and Cancel.
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <string>

namespace kv {

// TFormStatus: text, a creeping progress bar, "Display On Top " and Cancel (which only sets a flag).
class TFormStatus : public QDialog {
public:
    TFormStatus();
    // "Caption|Text|" sets both; a text without "|" only the text.
    void Display(const std::string& text);
    bool Cancelled() const { return cancelled_; }
    void ClearCancel() { cancelled_ = false; }
    QString Text() const { return text_->text(); }

private:
    QLabel* text_;
    QProgressBar* bar_;
    QTimer timer_;
    int step_ = 0;
    bool cancelled_ = false;
};

void ShowStatus(const std::string& text);
void UpdateStatus(const std::string& text);
void CloseStatus();
bool StatusCancelled();
// The status window while one exists (for tests and the shutdown notice).
TFormStatus* StatusWindow();

}  // namespace kv
