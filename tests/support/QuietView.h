#pragma once
// The controller's view with nothing to show: for tests and benchmarks of the supervision core,
// where the window's status texts and grid refresh are not the matter at hand.
#include "controller/ControllerCore.h"

namespace kv::test {

class QuietView final : public ControllerView {
public:
    void ShowStatusText(int, const std::string&) override {}
    void Minimize() override {}
    void RefreshGrid() override {}
    void SetServiceCheckTimer(bool, int) override {}
    void SetWatchdogTimer(bool) override {}
};

}  // namespace kv::test
