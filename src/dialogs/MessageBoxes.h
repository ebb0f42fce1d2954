#pragma once
// The operator's message boxes, chosen by the kind ErrMsg gives.
#include <QMessageBox>
#include <string>

namespace kv {

// A modal box titled with the program's name, wide enough that the title is shown whole; returns the
// button pressed (Escape gives the box's escape button, or NoButton).
QMessageBox::StandardButton RunMessageBox(QMessageBox::Icon icon, const std::string& message,
                                          QMessageBox::StandardButtons buttons);

// Shows the message of ErrMsg by its kind (Qt message boxes and the status window).
void ShowMessage(const std::string& message, int kind);

}  // namespace kv
