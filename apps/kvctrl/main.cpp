// kvctrl: the Service Controller.
#include <QTimer>

#include "app/DesktopInfo.h"
#include "app/ControllerWindow.h"
#include "app/QtDialogs.h"
#include "app/ExceptionHandler.h"
#include "app/StatusWindow.h"
#include "controller/InstanceLimit.h"
#include "data/DataModule.h"
#include "data/Installation.h"
#include "logging/ComLog.h"
#include "util/Dialogs.h"
#include "util/SysInfo.h"

using namespace kv;

namespace {

// The "/Screenshot=FILE" switch of the demo: a picture of the window once the first
// supervision pass is done.
void ScreenshotAfterFirstPass(TFormKVCtrl& window) {
    std::string file;
    if (!CmdLineHasSwitch("/Screenshot=", file) || file.empty()) return;
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, file] {
        if (window.Core().FirstCheck()) return;
        window.showNormal();
        window.raise();
        QTimer::singleShot(1500, &window, [&window, file] { window.grab().save(QString::fromStdString(file)); });
        poll->stop();
    });
    poll->start(500);
}

}  // namespace

int main(int argc, char** argv) {
    SetProgramArguments(std::vector<std::string>(argv + 1, argv + argc));
    KvApplication app(argc, argv);
    app.setApplicationDisplayName("Service Controller");
    InstallQtDialogs();
    InstallErrorFileWriter();
    try {
        StartInstallation({{}, {}, [](const std::string& notice) { ShowStatus(notice); }});
        CheckDesktop(Installation().programId);
    } catch (const EHalt& halt) {
        if (!halt.Shown()) ErrMsg(halt.what());
        return 0;
    }
    auto platform = MakeLinuxPlatform();
    TDM dm;
    TFormKVCtrl window(dm, *platform);
    // One controller per executable path: a second one shows the first and ends silently.
    InstanceLimit guard;
    if (guard.Check(static_cast<std::uint32_t>(window.winId()), 1, [&](std::uint32_t first) {
            platform->ShowWindow(first);
            platform->BringToFront(first);
        })) {
        return 0;
    }
    bool created = false;
    Guarded([&] {
        window.FormCreate();
        created = true;
    });
    if (!created) return 0;
    window.show();
    StartSystemDownWatch(&window);
    ScreenshotAfterFirstPass(window);
    return app.exec();
}
