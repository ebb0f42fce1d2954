/*
 * Maps the kind number of an operator message to a Qt message box, or for kind 6 to a briefly
 * shown status window; the text passes through DialogText first. Kind 0 ends the process, and kind
 * 5 and unknown kinds show nothing.
 */
#include "app/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>

#include "app/DialogText.h"
#include "app/StatusWindow.h"
#include "util/DateText.h"

namespace kv {

namespace {
QString Lines(const std::string& message) { return QString::fromStdString(DialogText(message)); }
}  // namespace

void ShowMessage(const std::string& message, int kind) {
    const QString title = QApplication::applicationName();
    switch (kind) {
        case 0:
            QMessageBox(QMessageBox::Critical, title, Lines(message), QMessageBox::Abort).exec();
            // _Exit runs no destructors or atexit handlers; the process ends with code 255 once
            // Abort is pressed.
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

}  // namespace kv
