#pragma once
// The start of supervision, the same with and without a window: the service control tables
// opened on this machine's services, the controller's log opened with its "Started" line, the
// service records reset and the first check armed.
#include <string>

#include "controller/ControllerCore.h"
#include "data/DataModule.h"

namespace kv {

// The filter on this machine's active services.
std::string ServiceFilter();

void StartSupervision(TDM& dm, JobCtrl_Table& privateJobCtrl, TCtrlCore& core, const std::string& startedText);

}  // namespace kv
