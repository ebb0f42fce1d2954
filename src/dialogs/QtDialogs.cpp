/*
 * Connects the program's operator prompts to Qt and guards the event loop. InstallQtDialogs hands
 * SetOperatorDialogs five callables, in this order: a Yes/No confirm, a message, a status update,
 * a status close and a cancel query. It then makes the message pump run
 * QCoreApplication::processEvents. KvApplication::notify catches any std::exception that escapes
 * event dispatch.
 */
#include "dialogs/QtDialogs.h"

#include "dialogs/ExceptionHandler.h"
#include "dialogs/MessageBoxes.h"
#include "dialogs/PromptDialog.h"
#include "dialogs/StatusWindow.h"
#include "util/Dialogs.h"
#include "util/MessagePump.h"

namespace kv {

void InstallQtDialogs() {
    SetOperatorDialogs({[](const std::string& question) {
                            // Only a Yes click counts as consent; No, or closing the box, yields
                            // false.
                            return RunMessageBox(QMessageBox::Question, question,
                                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
                        },
                        [](const std::string& message, int kind) { ShowMessage(message, kind); },
                        [](const std::string& text) { UpdateStatus(text); }, [] { CloseStatus(); },
                        [] { return StatusCancelled(); }});
    SetMessagePump([] { QCoreApplication::processEvents(); });
}

KvApplication::KvApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KvApplication::notify(QObject* receiver, QEvent* event) {
    // Every handler of the window is guarded; this catches what a handler of Qt's own lets out.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        HandleAppException(e);
    }
    // Returning false reports the event as unhandled; exceptions not derived from std::exception
    // are not caught here.
    return false;
}

}  // namespace kv
