/*
 * Checks the three Main-page selections in a fixed order and stops at the first empty one.
 */
#include "editors/ConfigValidation.h"

#include "util/Exceptions.h"

namespace kv {

void ValidateConfigRecord(const ConfigSelection& selection, const std::function<void(ConfigList)>& show) {
    const struct {
        bool selected;
        ConfigList list;
        const char* message;
    } required[] = {{selection.program, ConfigList::Program, "PROGRAM is a required field"},
                    {selection.direction, ConfigList::Direction, "DIRECTION is a required field"},
                    {selection.dataType, ConfigList::DataType, "DATA TYPE is a required field"}};
    for (const auto& r : required) {
        // `show` runs before the throw, so the window can move focus before the exception leaves;
        // later lists go unchecked.
        if (r.selected) continue;
        show(r.list);
        throw EVeltError(r.message);
    }
}

}  // namespace kv
