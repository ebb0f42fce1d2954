/*
 * Implements the controller's local control channel over a Unix stream socket, and the lock that
 * lets only one controller run for each server. A request is one line of tab-separated words: the
 * protocol word, the command and its words. Answers are tab-separated lines of a kind and a text,
 * closed by an "end" line that carries a code. ControllerLock takes a lock on a per-server lock
 * file and then a named lock from the table engine. ControlListener binds an owner-only socket,
 * and SendControlRequest is the client side, which sends one request and reads answers until the
 * end line.
 */
#include "controller/ControlChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "data/AdsError.h"
#include "util/Exceptions.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"

namespace kv {

namespace {

// At least one part is always returned: "a\t\tb" gives {"a", "", "b"}, and an empty line gives
// {""}.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', from);
        parts.push_back(line.substr(from, tab - from));
        if (tab == std::string::npos) return parts;
        from = tab + 1;
    }
}

// A socket address for `path`. A path longer than a socket address holds is reached through
// its folder, opened here and named by /proc/self/fd, so an installation may live anywhere.
class SocketAddress {
public:
    explicit SocketAddress(const std::string& path) {
        std::string name = path;
        // The name must fit sun_path with room for its terminating zero.
        if (path.size() >= sizeof address_.sun_path) {
            const std::filesystem::path p(path);
            // O_PATH opens only a handle to the folder. It stays open for the object's life, since
            // the /proc name refers to it.
            folder_ = ::open(p.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (folder_ < 0) throw EVeltError("Cannot open the folder of " + path + ": " + std::strerror(errno));
            name = "/proc/self/fd/" + std::to_string(folder_) + "/" + p.filename().string();
            if (name.size() >= sizeof address_.sun_path) throw EVeltError("The socket name is too long: " + path);
        }
        address_.sun_family = AF_UNIX;
        // address_ starts zeroed and at most size - 1 bytes are copied, so the name is always
        // terminated.
        name.copy(address_.sun_path, sizeof address_.sun_path - 1);
    }
    ~SocketAddress() {
        if (folder_ >= 0) ::close(folder_);
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t Size() const { return sizeof address_; }

private:
    sockaddr_un address_{};
    int folder_ = -1;
};

// Reads up to a newline from `fd` into `line`; false at the end of the stream.
bool ReadLine(int fd, std::string& buffer, std::string& line) {
    for (;;) {
        // Bytes after the newline stay in buffer for the next call, so the caller keeps the same
        // buffer across reads.
        if (const std::size_t end = buffer.find('\n'); end != std::string::npos) {
            line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return true;
        }
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // A closed peer or any other error ends the stream, and a last line without a newline is
        // dropped.
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string FormatControlRequest(const ControlRequest& request) {
    std::string line = kControlProtocol;
    std::vector<std::string> words{request.command};
    words.insert(words.end(), request.words.begin(), request.words.end());
    for (const std::string& word : words) {
        // A tab would split a word and a line break would end the request early, so both are
        // refused.
        if (word.find_first_of("\t\r\n") != std::string::npos) throw EVeltError("A tab or line break cannot be sent: \"" + word + "\"");
        line += "\t" + word;
    }
    line += "\n";
    // The length checked includes the protocol word and the final newline.
    if (line.size() > kMaxRequestBytes) throw EVeltError("The request is longer than " + std::to_string(kMaxRequestBytes) + " bytes");
    return line;
}

std::optional<ControlRequest> ParseControlRequest(const std::string& line, std::string& error) {
    std::vector<std::string> parts = SplitTabs(line);
    // SplitTabs always gives at least one part, so parts[0] exists even for an empty line.
    if (parts[0] != kControlProtocol) {
        error = "Not a request of " + std::string(kControlProtocol) + " (the first word is the protocol)";
        return std::nullopt;
    }
    if (parts.size() < 2 || parts[1].empty()) {
        error = "The request names no command";
        return std::nullopt;
    }
    // The command is lowercased; the words after it are kept as sent, empty ones included.
    ControlRequest request{LowerCase(parts[1]), {parts.begin() + 2, parts.end()}};
    return request;
}

std::string ControlAnswerLine(const std::string& kind, const std::string& text) {
    std::string flat = text;
    for (char& c : flat) {
        // Line breaks become spaces so each answer stays one line. Tabs stay, which is harmless
        // because the reader splits only at the first tab.
        if (c == '\n' || c == '\r') c = ' ';
    }
    return kind + "\t" + flat + "\n";
}

// This produces "end\t<code>\t<message>\n", which SendControlRequest takes apart.
std::string ControlEndLine(int code, const std::string& message) { return ControlAnswerLine("end\t" + std::to_string(code), message); }

std::string ControlSocketPath(const std::string& systemFolder, const std::string& server) {
    // The server name is uppercased, so any spelling of one server reaches the same socket.
    return AddBackslash(systemFolder) + "kvctrl_" + UpperCase(server) + ".sock";
}

// --- ControllerLock ------------------------------------------------------------------------------

ControllerLock::~ControllerLock() { Release(); }

void ControllerLock::Release() {
    // This can be called more than once: fd_ is set to -1 after the close.
    shared_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::string ControllerLock::HolderText() const {
    // A holder named by the database server takes precedence over the local PID.
    if (!sharedHolder_.empty()) return "on this database (" + sharedHolder_ + ")";
    return "on this installation" + (holder_ > 0 ? " (PID " + std::to_string(holder_) + ")" : std::string());
}

bool ControllerLock::Keep() {
    // Without a shared lock, the file lock alone decides, and it holds as long as the file stays
    // open.
    if (!shared_) return fd_ >= 0;
    try {
        if (shared_->Held()) return true;
    } catch (const EADSDatabaseError&) {
        // A database error counts as still held, so an outage does not give the lock away.
        return true;  // the server is away: the supervision core reports the outage; asked again later
    }
    return RefusedByServer();
}

bool ControllerLock::RefusedByServer() {
    sharedHolder_ = shared_->Holder();
    // An empty holder text still needs something to show in HolderText.
    if (sharedHolder_.empty()) sharedHolder_ = "a controller that has just ended";
    Release();
    return false;
}

bool ControllerLock::Take(const std::string& systemFolder, const std::string& server) {
    const std::string path = AddBackslash(systemFolder) + "kvctrl_" + UpperCase(server) + ".lock";
    // O_NOFOLLOW refuses a symbolic link in place of the lock file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw EVeltError("Cannot create the controller's lock file " + path + ": " + std::strerror(errno));
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int result;
    // F_OFD_SETLK does not wait. It locks the whole file, since l_start and l_len are zero, and
    // belongs to this open file description, so closing fd releases it. The call is retried only
    // when interrupted.
    while ((result = ::fcntl(fd, F_OFD_SETLK, &lock)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        char text[32] = {};
        // The holder's PID is read from the file for the message. For example, "1234\n" gives
        // 1234, and nothing readable gives 0, which HolderText leaves out.
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        holder_ = n > 0 ? static_cast<pid_t>(std::atoi(text)) : 0;
        ::close(fd);
        return false;
    }
    // The PID is for the refusal's message only: the lock holds without it.
    const std::string pid = std::to_string(::getpid());
    // A failed truncate or write is ignored, because the lock does not depend on the PID text.
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, (pid + "\n").data(), pid.size() + 1, 0);
    // Any lock this object held before is dropped before it takes over fd.
    Release();
    fd_ = fd;
    holder_ = ::getpid();
    char host[256] = {};
    (void)::gethostname(host, sizeof host - 1);
    // When the engine gives no lock object, the file lock alone counts.
    shared_ = TableEngine().LockName("kvctrl " + UpperCase(server), "kvctrl PID " + pid + " on " + host);
    // A refusal by the server records the holder and gives up the file lock too.
    return !shared_ || shared_->Held() || RefusedByServer();
}

// --- ControlListener -----------------------------------------------------------------------------

ControlListener::~ControlListener() {
    // A listener that never bound a socket has nothing to close or remove.
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(path_.c_str());
}

void ControlListener::Listen(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw EVeltError(std::string("Cannot make the control socket: ") + std::strerror(errno));
    const SocketAddress address(path);
    ::unlink(path.c_str());  // left by a controller that ended without removing it
    // Owner-only from the start: the mode is fixed at bind, so no other user can connect even
    // before the chmod below makes it certain.
    const mode_t before = ::umask(0077);
    const int bound = ::bind(fd, address.Get(), address.Size());
    // bind's errno is kept before the umask call, so the error message names the bind failure.
    const int bindError = errno;
    ::umask(before);
    if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        // The error reported is bind's when bind failed, otherwise the error of chmod or listen.
        const int error = bound != 0 ? bindError : errno;
        ::close(fd);
        throw EVeltError("Cannot listen on the control socket " + path + ": " + std::strerror(error));
    }
    // fd_ and path_ are set only after success, so the destructor removes only a socket this
    // object bound.
    fd_ = fd;
    path_ = path;
}

int ControlListener::Accept() {
    for (;;) {
        // The listening socket is non-blocking, so -1 with EAGAIN means no client is waiting; only
        // EINTR is retried.
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client >= 0 || errno != EINTR) return client;
    }
}

bool PeerCredentials(int fd, uid_t& uid, pid_t& pid) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // SO_PEERCRED gives the user and process of the client as they were at connect time.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    uid = credentials.uid;
    pid = credentials.pid;
    return true;
}

// Only root and the controller's own effective user may command it.
bool MayCommand(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

void SendToClient(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL avoids SIGPIPE from a client that has gone, and MSG_DONTWAIT keeps each
        // send from blocking.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // A client that does not read: a second at most, then its answer is dropped.
            pollfd ready{fd, POLLOUT, 0};
            // Each stall waits up to one second for room to write; after a timeout the rest of the
            // answer is dropped.
            if (::poll(&ready, 1, 1000) != 1) return;
        } else {
            // A send of zero bytes or any other error drops the rest of the answer without a
            // report.
            return;
        }
    }
}

std::optional<ControlResult> SendControlRequest(const std::string& path, const ControlRequest& request,
                                                const std::function<void(const std::string&, const std::string&)>& onLine,
                                                std::string& why) {
    const std::string line = FormatControlRequest(request);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw EVeltError(std::string("Cannot make a socket: ") + std::strerror(errno));
    // The socket closes on every return and throw, including one from SocketAddress.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const SocketAddress address(path);
    if (::connect(fd, address.Get(), address.Size()) != 0) {
        const int error = errno;
        // A refusal by the socket's owner-only permissions comes back as a result, not as nullopt.
        if (error == EACCES || error == EPERM) {
            return ControlResult{kControlRefused, "Not allowed to command the controller (" + path +
                                                      "): only its own user and root may"};
        }
        // nullopt, with the reason in why, means no controller is listening there.
        why = "no controller listens on " + path + " (" + std::strerror(error) + ")";
        return std::nullopt;
    }
    // A controller that refuses the client answers and closes at once, maybe before the request
    // is sent: its answer is read all the same.
    const bool sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
    // errno is captured right after send, before the reads can change it.
    const int sendError = errno;
    std::string buffer, answer;
    while (ReadLine(fd, buffer, answer)) {
        const std::size_t tab = answer.find('\t');
        const std::string kind = answer.substr(0, tab);
        const std::string rest = tab == std::string::npos ? std::string() : answer.substr(tab + 1);
        // "end\t0\tDone" gives code 0 and message "Done". An end line with no second tab gives an
        // empty message.
        if (kind == "end") {
            const std::size_t second = rest.find('\t');
            return ControlResult{static_cast<int>(StrToIntDef0(rest.substr(0, second))),
                                 second == std::string::npos ? std::string() : rest.substr(second + 1)};
        }
        // Every line before the end line goes to onLine as its kind and the rest of the line.
        onLine(kind, rest);
    }
    // A stream that ended without an end line reports the send error if sending failed, and a
    // generic failure otherwise.
    if (!sent) return ControlResult{kControlFailed, std::string("Cannot send to the controller: ") + std::strerror(sendError)};
    return ControlResult{kControlFailed, "The controller ended the connection without an answer"};
}

}  // namespace kv
