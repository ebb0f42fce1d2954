#pragma once
// What the controller does with a request of the control channel: the window's own commands
// (Start, Close, Kill) on the service a request names, through the same core, so the same waits,
// refusals and log lines follow; a new pass at once (reload); and what it says of itself (info).
#include <sys/types.h>

#include <functional>
#include <string>

#include "controller/ControlChannel.h"
#include "controller/ControllerCore.h"

namespace kv {

struct ControllerInfo {
    pid_t pid = 0;
    std::string since;  // MM/DD/YYYY hh:mm:ss
    bool windowed = false;
};

class ControlCommands {
public:
    // `grid` is the table the core's commands act on (the window's current row); the request's
    // service is made current for the command, and the row current before is current again after.
    ControlCommands(TCtrlCore& core, TSchemaTable& grid, ControllerInfo info);

    // Runs `request`; `send` gets the answer's progress and output lines (kind, text).
    // start CODE, stop CODE, restart CODE, kill CODE [yes], reload, info.
    ControlResult Run(const ControlRequest& request, const std::function<void(const std::string&, const std::string&)>& send);

private:
    ControlResult Act(const ControlRequest& request, const std::function<void(const std::string&, const std::string&)>& send);
    // Makes the service `code` of this machine the grid's current row; false when there is none.
    bool MoveTo(const std::string& code);

    TCtrlCore& core_;
    TSchemaTable& grid_;
    ControllerInfo info_;
};

}  // namespace kv
