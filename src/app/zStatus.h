#pragma once
// The operator's small dialogs: the process-wide status window for long operations, the
// one-line prompt and the text editor dialog.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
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

// The prompt: returns the typed text, or "" when cancelled. A mask "PASSWORD" hides the input;
// any other mask is the edit box's input mask.
std::string PromptDlg(const std::string& question, int maxLength, const std::string& mask,
                      const std::string& defaultText);

// TFormXMemo: a plain text editor with Print and Save As.
class TFormXMemo : public QDialog {
public:
    TFormXMemo();
    void SetText(const std::string& text);
    std::string Text() const;
    void SaveAs(const std::string& file) const;
    void Print();

private:
    QPlainTextEdit* edit_;
};

// Shows the message of ErrMsg by its kind (Qt message boxes and the status window).
void ShowMessage(const std::string& message, int kind);

// The system-down watch of the exception handler: every 10 seconds in source mode "1", a
// going-down marker shows the notice for 10 seconds and ends the process.
void StartSystemDownWatch(QObject* owner);

}  // namespace kv
