// kvctrl: the Service Controller. docs/kvctrl.md lists its switches.
#include <syslog.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>

#include "dialogs/DesktopInfo.h"
#include "app/ControlServer.h"
#include "app/ControllerWindow.h"
#include "dialogs/QtDialogs.h"
#include "dialogs/ExceptionHandler.h"
#include "app/HeadlessController.h"
#include "dialogs/StatusWindow.h"
#include "app/TerminationSignals.h"
#include "controller/ControlChannel.h"
#include "controller/InstanceLimit.h"
#include "data/AdsError.h"
#include "data/CorvelloSystem.h"
#include "data/DataModule.h"
#include "data/Installation.h"
#include "globaledit/GlobalEditDialog.h"
#include "logging/ComLog.h"
#include "maint/MaintEntryPoints.h"
#include "maint/MaintLog.h"
#include "net/HTTPClientLib.h"
#include "util/DateText.h"
#include "util/Dialogs.h"
#include "util/StderrLine.h"
#include "util/SysInfo.h"
#include "wizard/FileWizard.h"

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

constexpr const char* kUsage =
    "Usage: kvctrl [/headless] [/nostart] [/RootPath=FOLDER] [/Source=1|2|3] [/HostURL=URL]\n"
    "              [\"/ServerDateTime=MM/DD/YYYY hh:mm:ss\"] [/Screenshot=FILE]\n"
    "The Service Controller: supervises the services of this machine listed in the shared service\n"
    "control table and shows them in a window.\n"
    "  /headless            no window and no display: supervision only, questions answered No\n"
    "  /nostart             automatic services are not started on the first supervision pass\n"
    "  /RootPath=FOLDER     the installation's root folder\n"
    "  /Source=MODE         the source mode of the installation: 1, 2 or 3\n"
    "  /HostURL=URL         the address of the host request service (kept in the local settings)\n"
    "  /ServerDateTime=...  the server's date and time, for the time-zone adjustment\n"
    "  /Screenshot=FILE     a picture of the window after the first supervision pass\n"
    "  --help, --version    print this text or the version and end\n"
    "See docs/kvctrl.md.\n";

// --help and --version print and end before any window or display is needed.
bool AnsweredWithoutWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "/?") == 0) {
            std::fputs(kUsage, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("kvctrl 6.00");
            return true;
        }
    }
    return false;
}

// A halt: the reason on stderr and in the dialog (unless shown already); the exit code says it.
int Halt(const std::string& message, bool shown) {
    WriteHaltToStderr(message);
    if (!shown) ErrMsg(message);
    return 1;
}

// Exit code of a controller refused because another one supervises the same services.
constexpr int kAnotherController = 3;

// One controller supervises the services of a machine on an installation, whatever program path
// it runs from: the second is refused with the first one's PID.
std::string AnotherControllerText(const ControllerLock& lock) {
    return "Another controller supervises the services of " + CorvelloSystem().serverName + " " + lock.HolderText() +
           "; this one ends";
}

// A database server forgets its locks with the session, so a controller of another installation on
// the same database may take this machine's services while the server is away. Asked at each
// supervision interval; once another holds them, this controller reports it and `end`s, and
// `lost` says so for the exit code.
void KeepControllerLock(QObject* owner, ControllerLock& lock, TCtrlCore& core, bool& lost, std::function<void()> end) {
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, owner, [&lock, &core, &lost, end = std::move(end), timer] {
        if (lock.Keep()) return;
        timer->stop();
        lost = true;
        const std::string text = "Another controller took over the services of " + CorvelloSystem().serverName + " " +
                                 lock.HolderText() + "; this one ends";
        WriteStderrLine(LOG_ERR, "kvctrl: " + text);
        try {
            core.WriteCtrlLog(2, text);
        } catch (const std::exception& error) {
            WriteStderrLine(LOG_ERR, std::string("kvctrl: the log could not be written: ") + error.what());
        }
        end();
    });
    timer->start(5000);
}

// The control channel kvctl commands the controller through. A controller that cannot listen
// still supervises: the reason goes to stderr and its log.
std::unique_ptr<ControlServer> ListenForCommands(TCtrlCore& core, TSchemaTable& grid, bool windowed,
                                                  std::function<bool()> busy = {}) {
    try {
        return std::make_unique<ControlServer>(core, grid, ControllerInfo{::getpid(), TodayText() + " " + NowTimeText(), windowed},
                                               std::move(busy));
    } catch (const std::exception& error) {
        const std::string text = std::string("kvctl cannot command this controller: ") + error.what();
        WriteStderrLine(LOG_WARNING, "kvctrl: " + text);
        core.WriteCtrlLog(2, text);
        return nullptr;
    }
}

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// The controller without a display: the supervision core on a plain event loop.
int RunHeadless(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    InstallErrorFileWriter();
    InstallCheckAdsConnection();
    const auto report = [](const std::string& text) { WriteStderrLine(LOG_WARNING, "kvctrl: " + text); };
    try {
        StartInstallation({{}, {}, report});
        auto platform = MakeLinuxPlatform(false);
        TDM dm;
        THeadlessCtrl controller(dm, *platform);
        InstallHeadlessDialogs(controller);
        // One controller per executable path, as with a window.
        InstanceLimit guard;
        if (guard.Check(0, 1, [](std::uint32_t) {})) {
            WriteStderrLine(LOG_NOTICE, "kvctrl: a controller already runs from this program folder");
            return 0;
        }
        ControllerLock lock;
        if (!lock.Take(Installation().systemFolder, CorvelloSystem().serverName)) {
            WriteStderrLine(LOG_ERR, "kvctrl: " + AnotherControllerText(lock));
            return kAnotherController;
        }
        controller.Start();
        const auto channel = ListenForCommands(controller.Core(), dm.JobCtrl(), false);
        StartSystemDownWatch(&controller, report);
        OnTerminationSignals(&controller, [&controller] { controller.End(); });
        bool lost = false;
        KeepControllerLock(&controller, lock, controller.Core(), lost, [&controller] { controller.End(); });
        const int status = app.exec();
        return lost ? kAnotherController : status;
    } catch (const EHalt& halt) {
        WriteHaltToStderr(halt.what());
        return 1;
    } catch (const std::exception& error) {
        WriteHaltToStderr(error.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (AnsweredWithoutWindow(argc, argv)) return 0;
    SetProgramArguments(std::vector<std::string>(argv + 1, argv + argc));
    std::string unused;
    if (CmdLineHasSwitch("/headless", unused)) return RunHeadless(argc, argv);
    if (!HasDisplay()) {
        WriteStderrLine(LOG_ERR, "kvctrl: no display; start kvctrl with /headless to supervise without windows");
        return 1;
    }
    DefaultPrinterQuery printer;  // before the application object starts its threads
    KvApplication app(argc, argv);
    // The application's title for the message boxes. Not the display name: that one would be
    // appended to the window's caption.
    app.setApplicationName("Service Controller");
    InstallQtDialogs();
    InstallErrorFileWriter();
    InstallCheckAdsConnection();
    SetGlobalEditEntry(ShowGlobalEdit);
    SetMaintLogFolderRetry(RetryAfterMakeDirectory);
    try {
        StartInstallation({{}, {}, [](const std::string& notice) { ShowStatus(notice); }});
        CheckDesktop(Installation().programId, printer.Answer());
    } catch (const EHalt& halt) {
        return Halt(halt.what(), halt.Shown());
    }
    try {
        auto platform = MakeLinuxPlatform();
        TDM dm;
        SetFileWizardEntry([&dm](TKstAdsTable& table, const std::string& script, const std::string& site, QWidget* parent) {
            return ShowFileWizard(dm, table, script, site, parent);
        });
        TFormKVCtrl window(dm, *platform);
        // One controller per executable path: a second one shows the first and ends silently.
        InstanceLimit guard;
        if (guard.Check(static_cast<std::uint32_t>(window.winId()), 1, [&](std::uint32_t first) {
                platform->ShowWindow(first);
                platform->BringToFront(first);
            })) {
            return 0;
        }
        ControllerLock lock;
        if (!lock.Take(Installation().systemFolder, CorvelloSystem().serverName)) {
            Halt(AnotherControllerText(lock), false);
            return kAnotherController;
        }
        // Watched before the window appears, so a SIGTERM sent as soon as it shows closes it too.
        OnTerminationSignals(&window, [&window] { window.CloseWithoutQuestions(); });
        window.FormCreate();
        const auto channel = ListenForCommands(window.Core(), dm.JobCtrl(), true,
                                               [] { return QApplication::activeModalWidget() != nullptr; });
        window.show();
        StartSystemDownWatch(&window);
        ScreenshotAfterFirstPass(window);
        bool lost = false;
        KeepControllerLock(&window, lock, window.Core(), lost, [&window] { window.CloseWithoutQuestions(); });
        const int status = app.exec();
        return lost ? kAnotherController : status;
    } catch (const EHalt& halt) {
        return Halt(halt.what(), halt.Shown());
    } catch (const EADSDatabaseError& error) {
        HandleAppException(error);  // shows it, writes the error file and ends the program
        return 1;
    } catch (const std::exception& error) {
        // Start-up failed otherwise (the instance guard, the log folder).
        return Halt(error.what(), false);
    }
}
