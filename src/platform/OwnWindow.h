#pragma once
// A top-level window of this process, for programs without a toolkit (the sample service): it
// carries a title and reports close requests. Each change is done on the display when the call
// returns, and the window is gone when the object is.
#include <memory>
#include <string>

#include "platform/TopLevelWindows.h"

namespace kv {

class OwnWindow {
public:
    virtual ~OwnWindow() = default;
    // A mapped window with `title` on $DISPLAY; nullptr when there is no display.
    static std::unique_ptr<OwnWindow> Create(const std::string& title, bool overrideRedirect = false);

    virtual WindowId Id() const = 0;
    virtual void SetTitle(const std::string& title) = 0;
    // Handles the pending events without waiting; true when a close request was among them.
    virtual bool CloseRequested() = 0;
    // The descriptor that turns readable when events arrive (to wait on beside others).
    virtual int EventFd() const = 0;
};

}  // namespace kv
