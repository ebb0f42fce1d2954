/*
 * Runs systemctl for one unit while the caller's messages keep being processed. RunSystemctl sends
 * the child's output and errors into one pipe. It then alternates a 50 ms poll of the pipe with a
 * non-blocking waitpid and ProcessMessages until the child is reaped. Finally it turns the child's
 * status into an exit code plus a one-line message.
 */
#include "platform/SystemUnits.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "util/MessagePump.h"
#include "util/StrUtil.h"

extern char** environ;

namespace kv {

namespace {

// Appends what is waiting on `fd` to `text`; false once the stream has ended.
bool Drain(int fd, std::string& text) {
    // Reads until the pipe is empty (true, more may come) or at its end or an error (false); EINTR
    // is retried.
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// The printed lines as one line: line breaks become blanks, blanks at the ends removed.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return Trim(text);
}

}  // namespace

bool IsValidUnitName(const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    for (const unsigned char c : name) {
        if (!std::isalnum(c) && std::strchr(":-_.\\@", c) == nullptr) return false;
    }
    return true;
}

SystemctlResult RunSystemctl(const std::string& action, const std::string& unit) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child. The dup2 copies onto 1 and 2 drop that
    // flag, so only those reach systemctl.
    if (::pipe2(out, O_CLOEXEC) != 0) return {127, "systemctl could not be started: " + std::string(std::strerror(errno))};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<std::string> args{"systemctl", "--no-ask-password", action, "--", unit};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return {127, "systemctl could not be started: " + std::string(std::strerror(rc))};
    }
    ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
    std::string printed;
    bool open = true;
    int status = 0;
    while (true) {
        if (open) {
            pollfd ready{out[0], POLLIN, 0};
            ::poll(&ready, 1, 50);
            open = Drain(out[0], printed);
        }
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (!open) ::poll(nullptr, 0, 50);
        ProcessMessages();
    }
    if (open) Drain(out[0], printed);
    ::close(out[0]);
    // A child killed by a signal gives 128 plus the signal's number, so SIGTERM gives 143;
    // anything else gives 255.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
    if (code == 0) return {};
    return {code, "systemctl ended with code " + std::to_string(code) + ": " + OneLine(printed)};
}

}  // namespace kv
