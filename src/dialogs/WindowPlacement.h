#pragma once
// Window placement kept in the per-user settings file, clamped to the screen on restore.
#include <QWidget>
#include <string>

namespace kv {

// The per-user settings file (corvello4.ini, copied from corvello.ini when only that exists).
std::string UserSettingsFile();
void RestorePlacement(const std::string& file, const std::string& section, QWidget& window);
void SavePlacement(const std::string& file, const std::string& section, const QWidget& window);

}  // namespace kv
