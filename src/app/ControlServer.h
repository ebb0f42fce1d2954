#pragma once
// ControlServer: the controller's end of the control channel on its event loop. Clients are
// accepted and read as their bytes come; a request is run once the controller is free (no pass,
// no command of the window, no modal dialog), one at a time, in the order they came. A client
// of another user, a request too long, malformed or not sent in time gets an error answer; none
// of them touches supervision.
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

#include "controller/ControlChannel.h"
#include "controller/ControlCommands.h"

namespace kv {

class ControlServer : public QObject {
public:
    // Listens at ControlSocketPath for the installation and machine (the caller holds their
    // ControllerLock). `busy` says when the controller cannot take a command now besides its core
    // (a modal dialog of the window). Raises EVeltError when it cannot listen.
    ControlServer(TCtrlCore& core, TSchemaTable& grid, ControllerInfo info, std::function<bool()> busy = {});
    ~ControlServer() override;

    const std::string& Path() const { return path_; }

private:
    struct Client;
    void AcceptClients();
    void ReadRequest(Client& client);
    void Drop(Client& client);
    void Finish(Client& client, int code, const std::string& message);
    void RunWaiting();

    TCtrlCore& core_;
    ControlCommands commands_;
    std::function<bool()> busy_;
    std::string path_;
    ControlListener listener_;
    std::unique_ptr<QSocketNotifier> accepting_;
    std::deque<std::unique_ptr<Client>> clients_;  // connected, in the order they came
    QTimer retry_;                                 // looks again while the controller is busy
    bool running_ = false;
};

}  // namespace kv
