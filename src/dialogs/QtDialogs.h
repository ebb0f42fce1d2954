#pragma once
// The operator dialogs in Qt, and the application object whose event dispatch is the last
// resort for an exception that escapes a handler.
#include <QApplication>

namespace kv {

// Installs ErrMsg and ConfirmMsg as message boxes captioned with the application's title, and
// the message pump as QCoreApplication::processEvents.
void InstallQtDialogs();

class KvApplication : public QApplication {
public:
    KvApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace kv
