#include "maint/MaintEntryPoints.h"

#include "platform/Process.h"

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
// The desktop's browser through xdg-open, which gets the environment every started program gets:
// the credential settings of this process are not handed on to the browser.
OpenUrlEntry DesktopBrowser() {
    return [](const std::string& url) {
        ReapChildren();  // an xdg-open started before has ended by now
        return StartProgram("xdg-open", {url}) == 0;
    };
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
