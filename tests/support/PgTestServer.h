#pragma once
// A private PostgreSQL server for the tests: initdb into a folder of its own, listening only on a
// Unix socket in that folder, started with pg_ctl and stopped with pg_ctl at the end. CTest starts
// one server for the whole run (the "postgres" fixture, KV_TEST_PG_FOLDER names its folder); a
// test program run by hand starts one for itself. Tests that need a server of their own (one
// they stop and start) make another PgTestServer.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kv::test {

class PgTestServer {
public:
    static constexpr const char* kBinaries = "/usr/lib/postgresql/15/bin";

    static bool BinariesPresent() { return ::access((std::string(kBinaries) + "/pg_ctl").c_str(), X_OK) == 0; }

    // A server in `folder` (an absolute path; created when missing, its cluster made by initdb
    // on the first start).
    explicit PgTestServer(std::string folder) : folder_(std::move(folder)) {}
    ~PgTestServer() {
        if (owner_ == ::getpid()) {
            try {
                Stop();
                if (temporary_) std::filesystem::remove_all(folder_);
            } catch (const std::exception&) {  // its log tells why
            }
        }
    }
    PgTestServer(const PgTestServer&) = delete;
    PgTestServer& operator=(const PgTestServer&) = delete;

    const std::string& Folder() const { return folder_; }
    std::string ConnInfo() const { return "host=" + folder_ + " user=kv dbname=postgres"; }

    void Start() {
        std::filesystem::create_directories(folder_);
        GiveToServerUser(folder_);
        const std::string data = folder_ + "/data";
        if (!std::filesystem::exists(data + "/PG_VERSION")) {
            Run({Bin("initdb"), "-D", data, "-A", "trust", "-U", "kv", "-E", "UTF8", "--locale=C", "--no-sync"}, "initdb");
        }
        Run({Bin("pg_ctl"), "-D", data, "-l", folder_ + "/server.log", "-w", "-o",
             "-k " + folder_ + " -c listen_addresses='' -c fsync=off -c max_connections=200", "start"},
            "pg_ctl start");
        owner_ = ::getpid();
    }

    // Stops the server (fast shutdown: open sessions are ended).
    void Stop() {
        owner_ = 0;
        Run({Bin("pg_ctl"), "-D", folder_ + "/data", "-w", "-m", "fast", "stop"}, "pg_ctl stop");
    }
    // A server started elsewhere is stopped there.
    void Adopt() { owner_ = 0; }

    // The server of this test run; null when the binaries are absent.
    static PgTestServer* Shared() {
        if (!BinariesPresent()) return nullptr;
        static std::unique_ptr<PgTestServer> shared = [] {
            if (const char* folder = std::getenv("KV_TEST_PG_FOLDER"); folder && *folder) {
                auto server = std::make_unique<PgTestServer>(folder);
                server->Adopt();
                return server;
            }
            char pattern[] = "/tmp/kvpg_XXXXXX";
            auto server = std::make_unique<PgTestServer>(::mkdtemp(pattern));
            server->temporary_ = true;
            server->Start();
            return server;
        }();
        return shared.get();
    }

private:
    static std::string Bin(const char* name) { return std::string(kBinaries) + "/" + name; }

    // The server refuses to run as root: as root, the folder goes to the "postgres" account and
    // the programs run under it.
    static const passwd* ServerUser() { return ::geteuid() == 0 ? ::getpwnam("postgres") : nullptr; }

    static void GiveToServerUser(const std::string& folder) {
        if (const passwd* user = ServerUser()) {
            if (::chown(folder.c_str(), user->pw_uid, user->pw_gid) != 0) throw std::runtime_error("cannot hand " + folder + " to postgres");
        }
    }

    void Run(std::vector<std::string> args, const std::string& what) const {
        if (ServerUser()) args.insert(args.begin(), {"/usr/sbin/runuser", "-u", "postgres", "--"});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string log = folder_ + "/tools.log";
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            if (::chdir(folder_.c_str()) != 0) ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw std::runtime_error(what + " failed; see " + log);
        }
    }

    std::string folder_;
    pid_t owner_ = 0;
    bool temporary_ = false;  // a folder of this process's own, removed with the server
};

}  // namespace kv::test

// Skips a test on a machine without the PostgreSQL server binaries.
#define KV_REQUIRE_POSTGRES()                                                                                       \
    do {                                                                                                            \
        if (!::kv::test::PgTestServer::BinariesPresent())                                                           \
            GTEST_SKIP() << "PostgreSQL server binaries not found in " << ::kv::test::PgTestServer::kBinaries;     \
    } while (0)
