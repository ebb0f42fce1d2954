/*
 * Serves the control channel on the Qt event loop. A notifier on the listening socket accepts
 * clients, and each client gets its own read notifier and a request deadline. ReadRequest gathers
 * bytes until a newline and parses that line; a parsed request stops reading and waits in arrival
 * order. RunWaiting runs the first waiting request once the core and the busy callback allow it;
 * until then it tells the client once that it waits and retries on a 200 ms timer. Finish sends
 * the end line, and Drop closes the descriptor and removes the Client. The running_ flag keeps one
 * command running at a time.
 */
#include "app/ControlServer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "dialogs/ExceptionHandler.h"
#include "data/CorvelloSystem.h"
#include "data/Installation.h"

namespace kv {

// Per-connection state, owned by clients_. The request is set only once a whole valid line is
// read. toldWaiting limits the waiting notice to one per client.
struct ControlServer::Client {
    int fd = -1;
    std::string buffer;
    std::optional<ControlRequest> request;  // read whole: waits its turn
    bool toldWaiting = false;
    QSocketNotifier* reader = nullptr;  // deleted later: it may be the one whose signal runs
    // Started when the client is accepted and stopped once its request is whole; if it fires
    // first, the client gets a bad-input answer and is dropped.
    QTimer* deadline = nullptr;
};

ControlServer::ControlServer(TCtrlCore& core, TSchemaTable& grid, ControllerInfo info, std::function<bool()> busy)
    : core_(core), commands_(core, grid, std::move(info)), busy_(std::move(busy)),
      path_(ControlSocketPath(Installation().systemFolder, CorvelloSystem().serverName)) {
    listener_.Listen(path_);
    accepting_ = std::make_unique<QSocketNotifier>(listener_.Fd(), QSocketNotifier::Read);
    connect(accepting_.get(), &QSocketNotifier::activated, this, [this] { AcceptClients(); });
    retry_.setSingleShot(true);
    // Single-shot: while the controller is busy, RunWaiting rearms it at 200 ms. After a request,
    // start(0) runs the next waiting one from the event loop instead of recursively.
    retry_.setInterval(200);
    connect(&retry_, &QTimer::timeout, this, [this] { RunWaiting(); });
}

ControlServer::~ControlServer() {
    while (!clients_.empty()) Drop(*clients_.front());
}

void ControlServer::AcceptClients() {
    // Accepts repeatedly until Accept returns a negative value, taking every connection that is
    // pending on one activation.
    for (int fd; (fd = listener_.Accept()) >= 0;) {
        uid_t uid = 0;
        pid_t pid = 0;
        // A refused client gets one end line and is closed before it is added to clients_, so no
        // notifier or timer exists for it. The log shows the uid and pid, 0 when they could not be
        // read.
        if (!PeerCredentials(fd, uid, pid) || !MayCommand(uid)) {
            SendToClient(fd, ControlEndLine(kControlRefused, "Not allowed: only the controller's own user and root may command it"));
            ::close(fd);
            core_.WriteCtrlLog(2, "Control channel: refused a client of user " + std::to_string(uid) + " (PID " + std::to_string(pid) + ")");
            continue;
        }
        auto client = std::make_unique<Client>();
        // The lambdas capture this raw pointer. Drop disables and stops the notifier and timer
        // that hold them before erasing the unique_ptr, so they do not fire on a freed Client.
        Client* c = client.get();
        c->fd = fd;
        c->reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(c->reader, &QSocketNotifier::activated, this, [this, c] { ReadRequest(*c); });
        c->deadline = new QTimer(this);
        c->deadline->setSingleShot(true);
        connect(c->deadline, &QTimer::timeout, this, [this, c] {
            Finish(*c, kControlBadInput, "No request within " + std::to_string(kRequestSeconds) + " seconds");
        });
        c->deadline->start(kRequestSeconds * 1000);
        clients_.push_back(std::move(client));
    }
}

void ControlServer::ReadRequest(Client& client) {
    char chunk[1024];
    const ssize_t n = ::read(client.fd, chunk, sizeof chunk);
    // EAGAIN or EINTR mean no bytes now; the next activation reads again. A zero read is end of
    // file and falls through to Drop.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        Drop(client);  // went away before its request was whole
        return;
    }
    client.buffer.append(chunk, static_cast<std::size_t>(n));
    const std::size_t end = client.buffer.find('\n');
    if (end == std::string::npos) {
        // With no newline yet, the buffer may grow only to kMaxRequestBytes; at that size the
        // client is answered and dropped instead of being buffered further.
        if (client.buffer.size() >= kMaxRequestBytes) {
            Finish(client, kControlBadInput, "A request is at most " + std::to_string(kMaxRequestBytes) + " bytes");
        }
        return;
    }
    std::string error;
    // Only the text before the first newline is parsed; any bytes after it are ignored.
    client.request = ParseControlRequest(client.buffer.substr(0, end), error);
    if (!client.request) {
        Finish(client, kControlBadInput, error);
        return;
    }
    // Whole: nothing more is read from it; it waits for its turn.
    client.reader->setEnabled(false);
    client.deadline->stop();
    // The request may start at once or stay behind earlier ones; RunWaiting decides.
    RunWaiting();
}

void ControlServer::RunWaiting() {
    // The first client in arrival order whose request is whole; clients still sending are passed
    // over.
    const auto next = std::find_if(clients_.begin(), clients_.end(), [](const auto& c) { return c->request.has_value(); });
    // When RunWaiting is reached again while a command runs, it returns here, so two commands
    // never overlap.
    if (next == clients_.end() || running_) return;
    Client& client = **next;
    if (core_.Busy() || (busy_ && busy_())) {
        // std::exchange sets the flag and returns its old value, so the progress line goes out
        // only on this client's first busy check.
        if (!std::exchange(client.toldWaiting, true)) SendToClient(client.fd, ControlAnswerLine("progress", "Waiting for the controller's current work"));
        retry_.start();
        return;
    }
    // A client that went away while it waited (kvctl interrupted) has its request dropped.
    pollfd gone{client.fd, POLLRDHUP, 0};
    // A zero timeout makes poll only look. On a hang-up, the client is dropped and the next
    // waiting request gets its chance at once.
    if (::poll(&gone, 1, 0) == 1 && (gone.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        Drop(client);
        RunWaiting();
        return;
    }
    running_ = true;
    // Copied out because the Client can be dropped while the command runs; after Run only the
    // copies and the descriptor are used.
    const ControlRequest request = *client.request;
    const int fd = client.fd;
    const auto send = [fd](const std::string& kind, const std::string& text) { SendToClient(fd, ControlAnswerLine(kind, text)); };
    ControlResult result{kControlFailed, ""};
    bool answered = false;
    Guarded([&] {
        try {
            result = commands_.Run(request, send);
            answered = true;
        } catch (const std::exception& error) {
            // The client hears of it; the exception then takes the way every window command's does.
            SendToClient(fd, ControlEndLine(kControlFailed, error.what()));
            // Rethrown so Guarded handles it. answered stays false, so the client is dropped below
            // without a second end line.
            throw;
        }
    });
    running_ = false;
    // The client may have been dropped meanwhile (the controller's end): look it up again.
    const Client* served = &client;
    // Compares addresses only; the old pointer is never dereferenced, since the Client may be
    // gone.
    const auto still = std::find_if(clients_.begin(), clients_.end(), [served](const auto& c) { return c.get() == served; });
    if (still != clients_.end()) {
        if (answered) {
            Finish(**still, result.code, result.message);
        } else {
            Drop(**still);
        }
    }
    // Any request that became whole while this one ran starts from the event loop once this call
    // returns.
    if (std::any_of(clients_.begin(), clients_.end(), [](const auto& c) { return c->request.has_value(); })) retry_.start(0);
}

void ControlServer::Finish(Client& client, int code, const std::string& message) {
    SendToClient(client.fd, ControlEndLine(code, message));
    Drop(client);
}

void ControlServer::Drop(Client& client) {
    // deleteLater instead of delete, because Drop can run inside the signal of this very notifier
    // or timer. Disabling and stopping first keeps them from firing again before deletion.
    client.reader->setEnabled(false);
    client.reader->deleteLater();
    client.deadline->stop();
    client.deadline->deleteLater();
    ::close(client.fd);
    const auto it = std::find_if(clients_.begin(), clients_.end(), [&](const auto& c) { return c.get() == &client; });
    // The lookup fails only when the client was already removed.
    if (it != clients_.end()) clients_.erase(it);
}

}  // namespace kv
