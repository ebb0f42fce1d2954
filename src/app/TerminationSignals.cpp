/*
 * Turns SIGTERM and SIGINT into a call on the Qt event loop through a socket pair used as a
 * self-pipe. The handler notes the request and writes one byte. A QSocketNotifier on the other end
 * drains the bytes and runs the callback.
 */
#include "app/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "util/TerminationRequest.h"

namespace kv {

namespace {

int signalSocket[2] = {-1, -1};

void WriteSignal(int signal) {
    // errno is saved and restored because write in a signal handler may change it under the
    // interrupted code.
    const int saved = errno;
    RequestTermination();
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalSocket[0], &byte, 1);
    errno = saved;
}

}  // namespace

void OnTerminationSignals(QObject* owner, std::function<void()> onSignal) {
    if (signalSocket[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSocket) != 0) {
        throw std::runtime_error(std::string("Termination signals cannot be watched: ") + std::strerror(errno));
    }
    auto* notifier = new QSocketNotifier(signalSocket[1], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [onSignal = std::move(onSignal)] {
        char bytes[16];
        // The read end is non-blocking, so the loop drains every pending byte and stops. Several
        // signals arriving together run onSignal once.
        while (::read(signalSocket[1], bytes, sizeof bytes) > 0) {
        }
        onSignal();
    });
    struct sigaction action {};
    action.sa_handler = WriteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace kv
