#pragma once
// The control channel: how kvctl asks the one running controller of an installation and machine
// to act. A Unix stream socket in the installation's system folder, named after the machine
// (kvctrl_SERVER.sock), readable and writable by its owner alone; the controller also checks
// each client's credentials, so only its own user and root command it. docs/kvctl.md describes
// the protocol.
//
// A request is one line: "KVCTL/1", the command and its words, separated by tabs, at most
// kMaxRequestBytes with its newline, sent within kRequestSeconds of connecting. The answer is
// lines of "progress<TAB>text" (what the controller is doing) and "line<TAB>text" (output),
// ended by "end<TAB>CODE<TAB>message", CODE being the exit code kvctl ends with.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/Engine.h"

namespace kv {

inline constexpr const char* kControlProtocol = "KVCTL/1";
inline constexpr std::size_t kMaxRequestBytes = 4096;
inline constexpr int kRequestSeconds = 5;

// Exit codes of kvctl that the channel carries (the others are kvctl's own: docs/kvctl.md).
enum ControlExit {
    kControlOk = 0,
    kControlFailed = 1,
    kControlBadInput = 2,
    kControlNoService = 3,
    kControlNoController = 6,
    kControlRefused = 7,
};

struct ControlRequest {
    std::string command;
    std::vector<std::string> words;
};

// The request line for `request` (with its newline). Raises EVeltError for a word holding a tab
// or a line break, or a line longer than kMaxRequestBytes.
std::string FormatControlRequest(const ControlRequest& request);
// The request in `line` (without its newline); nullopt with `error` set when it is not one.
std::optional<ControlRequest> ParseControlRequest(const std::string& line, std::string& error);

// One answer line (with its newline); line breaks in `text` become blanks.
std::string ControlAnswerLine(const std::string& kind, const std::string& text);
std::string ControlEndLine(int code, const std::string& message);

// The socket of the controller of `server` on the installation whose system folder is
// `systemFolder` (with its trailing "/").
std::string ControlSocketPath(const std::string& systemFolder, const std::string& server);

// The lock a controller holds while it supervises the services of one machine on one
// installation, whatever its program path: a second controller for them is refused. A file
// beside the socket (kvctrl_SERVER.lock) holding the controller's PID, locked by an
// open-file-description lock the kernel drops when the process ends; where the tables are on a
// database server, also a lock there on the machine's name, so that installations with other
// roots on the same database cannot supervise the same records twice.
class ControllerLock {
public:
    ControllerLock() = default;
    ~ControllerLock();
    ControllerLock(const ControllerLock&) = delete;
    ControllerLock& operator=(const ControllerLock&) = delete;

    // Takes the lock; false when another process holds it (HolderText names it). Raises
    // EVeltError when the file cannot be made, an EADSDatabaseError when the server cannot be asked.
    bool Take(const std::string& systemFolder, const std::string& server);
    pid_t HolderPid() const { return holder_; }
    // Where the other controller is and who: "on this installation (PID n)", or "on this database
    // (kvctrl PID n on HOST)" when the database server's lock refused.
    std::string HolderText() const;
    // Whether this controller still holds the lock. The database server's part is taken again
    // after the server was lost (its locks go with the session); false when another controller
    // took it meanwhile (HolderText names it). While the server cannot be reached: true, and
    // asked again at the next call.
    bool Keep();

private:
    void Release();
    // Notes who holds the database server's lock and gives up the rest; false.
    bool RefusedByServer();

    int fd_ = -1;
    pid_t holder_ = 0;
    std::unique_ptr<SharedNameLock> shared_;
    std::string sharedHolder_;  // set when the database server's lock refused
};

// The listening end, owned by the controller.
class ControlListener {
public:
    ControlListener() = default;
    ~ControlListener();
    ControlListener(const ControlListener&) = delete;
    ControlListener& operator=(const ControlListener&) = delete;

    // Listens at `path`, replacing what an ended controller left there (call it only while
    // holding the ControllerLock). Raises EVeltError when it cannot.
    void Listen(const std::string& path);
    int Fd() const { return fd_; }
    // The next waiting client, non-blocking; -1 when none waits.
    int Accept();

private:
    int fd_ = -1;
    std::string path_;
};

// Who is at the other end of the connected socket `fd`; false when the kernel cannot say.
bool PeerCredentials(int fd, uid_t& uid, pid_t& pid);
// Whether a client of user `uid` may command a controller running as this process's user.
bool MayCommand(uid_t uid);

// Writes a whole answer line to a client, never blocking for long and never raising SIGPIPE; a
// client that went away loses it.
void SendToClient(int fd, const std::string& text);

// The client's side: sends `request` to the controller at `path` and hands each answer line
// to `onLine` (kind, text) until the end line. Returns the end line's code and message;
// nullopt when no controller listens there (`why` says so). A connection the controller ends
// without an end line is kControlFailed.
struct ControlResult {
    int code = kControlFailed;
    std::string message;
};
std::optional<ControlResult> SendControlRequest(const std::string& path, const ControlRequest& request,
                                                const std::function<void(const std::string& kind, const std::string& text)>& onLine,
                                                std::string& why);

}  // namespace kv
