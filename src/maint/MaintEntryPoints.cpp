#include "maint/MaintEntryPoints.h"

#include <QDesktopServices>
#include <QUrl>

namespace kv {

namespace {
GlobalEditEntry& GlobalEditSlot() {
    static GlobalEditEntry entry;
    return entry;
}
FileWizardEntry& FileWizardSlot() {
    static FileWizardEntry entry;
    return entry;
}
OpenUrlEntry DesktopBrowser() {
    return [](const std::string& url) { return QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
}
OpenUrlEntry& OpenUrlSlot() {
    static OpenUrlEntry entry = DesktopBrowser();
    return entry;
}
}  // namespace

void SetGlobalEditEntry(GlobalEditEntry entry) { GlobalEditSlot() = std::move(entry); }
const GlobalEditEntry& GlobalEdit() { return GlobalEditSlot(); }
void SetFileWizardEntry(FileWizardEntry entry) { FileWizardSlot() = std::move(entry); }
const FileWizardEntry& FileWizard() { return FileWizardSlot(); }
void SetOpenUrl(OpenUrlEntry open) { OpenUrlSlot() = open ? std::move(open) : DesktopBrowser(); }
const OpenUrlEntry& OpenUrl() { return OpenUrlSlot(); }

}  // namespace kv
