#pragma once
// Pictures of the program configuration and alerts editors on the demo installation.
#include <string>

namespace kv {

// Writes ROOT/screens/config-main.png, config-data.png, config-mapping.png and alerts-main.png;
// returns false (after saying why on stderr) when a window could not be shown.
bool WriteConfigurationShots(const std::string& root);

}  // namespace kv
