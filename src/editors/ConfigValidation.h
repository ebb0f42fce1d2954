#pragma once
// The checks a program configuration record passes before it is saved: the three required
// drop-down lists of the Main page, in the order the editor applies them.
#include <functional>

namespace kv {

enum class ConfigList { Program, Direction, DataType };

// Whether each list has an item selected.
struct ConfigSelection {
    bool program = false, direction = false, dataType = false;
};

// At the first list without a selection calls `show`(that list), so the window can switch to
// the Main page and focus it, then raises EVeltError "PROGRAM is a required field",
// "DIRECTION is a required field" or "DATA TYPE is a required field".
void ValidateConfigRecord(const ConfigSelection& selection, const std::function<void(ConfigList)>& show);

}  // namespace kv
