#pragma once
// ChecksPaused: supervision is switched off for the life of the object (DisableChecks) and on
// again when it goes (EnableChecks), also when the scope is left by an exception.
namespace kv {

class TCtrlCore;

class ChecksPaused {
public:
    explicit ChecksPaused(TCtrlCore& core);
    ~ChecksPaused();
    ChecksPaused(const ChecksPaused&) = delete;
    ChecksPaused& operator=(const ChecksPaused&) = delete;

    // Checks stay off when the object goes (the controller is closing).
    void KeepPaused() { keep_ = true; }

private:
    TCtrlCore& core_;
    bool keep_ = false;
};

}  // namespace kv
