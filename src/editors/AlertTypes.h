#pragma once
// The event types of the alerts table: the code stored in ALERTTYPE, the caption of its radio
// button, and which of the editor's other pages an alert of that type must fill in, with the
// messages that ask for them.
#include <string>
#include <vector>

namespace kv {

struct AlertEventType {
    int code = 0;
    std::string caption;
    bool needsHours = false, needsEventValue = false, needsFolder = false, needsTable = false, needsSites = false;
    std::string eventValueMessage;  // when the Other Event Value is needed and empty
    std::string folderMessage;      // when the folder is needed and empty
};

// The twenty types in the order of the radio group.
const std::vector<AlertEventType>& AlertEventTypes();
// The type of a code, or nullptr for a code that is not one of them.
const AlertEventType* AlertEventTypeOf(int code);

}  // namespace kv
