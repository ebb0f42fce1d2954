#include "dialogs/MessageBoxes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <cstdlib>

#include "dialogs/DialogText.h"
#include "dialogs/StatusWindow.h"
#include "util/DateText.h"

namespace kv {

QMessageBox::StandardButton RunMessageBox(QMessageBox::Icon icon, const std::string& message,
                                          QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, QApplication::applicationName(), QString::fromStdString(DialogText(message)), buttons);
    // A box sized to a short text is narrower than its title, which the window manager then elides
    // ("Servic...troller"). Its title font is its own, often bold and larger, beside its frame buttons:
    // room for the title at 1.25 times the box's font plus 120 pixels keeps it whole.
    const int titleRoom = QFontMetrics(box.font()).horizontalAdvance(box.windowTitle()) * 5 / 4 + 120;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleRoom, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
                      1, grid->columnCount());
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void ShowMessage(const std::string& message, int kind) {
    switch (kind) {
        case 0:
            RunMessageBox(QMessageBox::Critical, message, QMessageBox::Abort);
            std::_Exit(255);
        case 1: RunMessageBox(QMessageBox::Critical, message, QMessageBox::Ok); break;
        case 2:
        case 3: RunMessageBox(QMessageBox::Warning, message, QMessageBox::Ok); break;
        case 4: RunMessageBox(QMessageBox::Information, message, QMessageBox::Ok); break;
        case 6:
            ShowStatus(message);
            DelayTicks(110, true);
            CloseStatus();
            break;
        default: break;
    }
}

}  // namespace kv
