#pragma once
#include <string>

namespace kv {

// Writes the service control editor's pictures into the folder `screens`.
void ShootServiceEditor(const std::string& screens);

}  // namespace kv
