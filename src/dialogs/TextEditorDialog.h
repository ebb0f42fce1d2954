#pragma once
// The text editor dialog.
#include <QDialog>
#include <QPlainTextEdit>
#include <string>

namespace kv {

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

}  // namespace kv
