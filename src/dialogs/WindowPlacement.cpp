/*
 * Saves a window's geometry and maximized state in an ini section and restores them, clamped to
 * the screen. Also names the per-user settings file they use.
 */
#include "dialogs/WindowPlacement.h"

#include <QScreen>
#include <cmath>

#include "util/FileUtil.h"
#include "util/IniFile.h"
#include "util/SysInfo.h"

namespace kv {

std::string UserSettingsFile() {
    const std::string folder = AppDataFolder("corvello");
    // The older file is copied only when the newer one is missing, so later runs keep their own
    // settings.
    if (!FileFound(folder + "corvello4.ini") && FileFound(folder + "corvello.ini")) {
        CopyFileTo(folder + "corvello.ini", folder + "corvello4.ini");
    }
    return folder + "corvello4.ini";
}

void RestorePlacement(const std::string& file, const std::string& section, QWidget& window) {
    const IniFile ini(file);
    // A window with no saved section keeps its current geometry.
    if (!ini.SectionExists(section)) return;
    // With no screen, a 1280x1024 screen is assumed for the clamps.
    const QSize screen = window.screen() ? window.screen()->size() : QSize(1280, 1024);
    long long top = ini.ReadInteger(section, "top", 0), left = ini.ReadInteger(section, "left", 0);
    long long width = window.width(), height = window.height();
    if (ini.ReadInteger(section, "width", 0) > 0) width = ini.ReadInteger(section, "width", 0);
    if (ini.ReadInteger(section, "height", 0) > 0) height = ini.ReadInteger(section, "height", 0);
    // On a 1920x1080 screen, a top past 1040 or below 0 becomes 0. A height over 1040 becomes
    // 1080, and one under 180 becomes 180. A width over 1880 becomes 1920, and one under 240
    // becomes 240.
    if (top > screen.height() - 40 || top < 0) top = 0;
    if (left > screen.width() - 40 || left < 0) left = 0;
    if (height > screen.height() - 40) height = screen.height();
    if (height < screen.height() / 6.0) height = std::lround(screen.height() / 6.0);
    if (width > screen.width() - 40) width = screen.width();
    if (width < screen.width() / 8.0) width = std::lround(screen.width() / 8.0);
    window.setGeometry(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width), static_cast<int>(height));
    if (ini.ReadBool(section, "maximized", false)) window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void SavePlacement(const std::string& file, const std::string& section, const QWidget& window) {
    IniFile ini(file);
    const bool maximized = window.isMaximized();
    // A maximized window saves its normal geometry, so a restore sets that size first and then
    // maximizes the window again.
    const QRect r = maximized ? window.normalGeometry() : window.geometry();
    ini.WriteInteger(section, "top", r.top());
    ini.WriteInteger(section, "left", r.left());
    ini.WriteInteger(section, "width", r.width());
    ini.WriteInteger(section, "height", r.height());
    ini.WriteBool(section, "maximized", maximized);
}

}  // namespace kv
