// The control channel's parts without a controller: the request line both ways, the lock that
// keeps a second controller out, and a real socket between a client and a listener, also at a
// path longer than a socket address holds.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "TempFolder.h"
#include "controller/ControlChannel.h"
#include "util/Exceptions.h"

using namespace kv;

// Round-trips a request through the formatter and the parser, then checks that each malformed line
// is refused with its exact error text.
TEST(ControlChannel, RequestLinesAreReadAsTheyWereWrittenAndOthersRefused) {
    const ControlRequest request{"kill", {"WEB1", "yes"}};
    const std::string line = FormatControlRequest(request);
    // The line is tab-separated: the protocol word, the command, each word in turn, and a closing
    // newline.
    EXPECT_EQ(line, "KVCTL/1\tkill\tWEB1\tyes\n");
    std::string error;
    // The newline is cut off before parsing, as the listener's read loop below hands over a line
    // without its newline.
    const auto read = ParseControlRequest(line.substr(0, line.size() - 1), error);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->command, "kill");
    EXPECT_EQ(read->words, request.words);

    struct Case {
        std::string line, error;
    };
    // A missing or different first word gives the protocol error; the right protocol word with
    // nothing after it, or only an empty field after the tab, gives the no-command error.
    for (const Case& c : std::vector<Case>{
             {"", "Not a request of KVCTL/1 (the first word is the protocol)"},
             {"KVCTL/2\tstart\tWEB1", "Not a request of KVCTL/1 (the first word is the protocol)"},
             {"start WEB1", "Not a request of KVCTL/1 (the first word is the protocol)"},
             {"KVCTL/1", "The request names no command"},
             {"KVCTL/1\t", "The request names no command"},
         }) {
        error.clear();
        EXPECT_FALSE(ParseControlRequest(c.line, error)) << c.line;
        EXPECT_EQ(error, c.error) << c.line;
    }
    // A newline inside a word would split the request in two, and a single word of
    // kMaxRequestBytes pushes the line past the limit, so both throw.
    EXPECT_THROW(FormatControlRequest({"start", {"WEB\n1"}}), EVeltError);
    EXPECT_THROW(FormatControlRequest({"start", {std::string(kMaxRequestBytes, 'x')}}), EVeltError);
    // A newline in an answer's text becomes a space, so each answer stays on one line.
    EXPECT_EQ(ControlAnswerLine("line", "two\nlines"), "line\ttwo lines\n");
}

TEST(ControlChannel, OneControllerLockPerInstallationAndMachine) {
    test::TempFolder dir;
    {
        ControllerLock first;
        ASSERT_TRUE(first.Take(dir.Path(), "ws01"));
        ControllerLock second;
        // Machine names are compared without case, so "WS01" collides with the lock taken for
        // "ws01"; the refused lock reports the holder's PID, here this same process.
        EXPECT_FALSE(second.Take(dir.Path(), "WS01"));
        EXPECT_EQ(second.HolderPid(), ::getpid());
        ControllerLock otherMachine;
        // A different machine name takes its own lock in the same folder.
        EXPECT_TRUE(otherMachine.Take(dir.Path(), "WS02"));
    }
    ControllerLock afterwards;  // the kernel dropped the lock with its holder
    EXPECT_TRUE(afterwards.Take(dir.Path(), "WS01"));
}

TEST(ControlChannel, AClientAndAListenerTalkAtAnyPathAndOnlyOwnersMayCommand) {
    test::TempFolder dir;
    // Longer than the 108 bytes of a socket address.
    const std::string folder = dir.Path() + std::string(60, 'a') + "/" + std::string(60, 'b') + "/";
    std::filesystem::create_directories(folder);
    const std::string path = ControlSocketPath(folder, "ws01");
    EXPECT_EQ(path, folder + "kvctrl_WS01.sock");

    std::string why;
    // With no listener yet, the send returns false and explains why instead of throwing.
    EXPECT_FALSE(SendControlRequest(path, {"info", {}}, [](const std::string&, const std::string&) {}, why));
    EXPECT_NE(why.find("no controller listens"), std::string::npos) << why;

    ControlListener listener;
    listener.Listen(path);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The socket file is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // This thread plays the controller: it waits up to 10 s for a client, checks the peer's
    // credentials, reads one request, and answers with two lines and an end line.
    std::thread controller([&] {
        pollfd ready{listener.Fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 10000), 1);
        const int client = listener.Accept();
        ASSERT_GE(client, 0);
        uid_t uid = 1;
        pid_t pid = 0;
        EXPECT_TRUE(PeerCredentials(client, uid, pid));
        EXPECT_EQ(uid, ::geteuid());
        EXPECT_EQ(pid, ::getpid());
        std::string line;
        char c;
        // Each byte is read only after poll reports input, so a silent client ends the loop after
        // 10 s instead of blocking the thread.
        for (pollfd in{client, POLLIN, 0}; ::poll(&in, 1, 10000) == 1 && ::read(client, &c, 1) == 1 && c != '\n';) line += c;
        std::string error;
        const auto request = ParseControlRequest(line, error);
        ASSERT_TRUE(request) << error;
        SendToClient(client, ControlAnswerLine("progress", "Waiting for job " + request->words.at(0) + " to stop..."));
        SendToClient(client, ControlAnswerLine("line", "one"));
        SendToClient(client, ControlEndLine(kControlFailed, "Service is not running"));
        ::close(client);
    });
    std::vector<std::string> lines;
    // Each answer line before the end line reaches the callback as kind and text; the end line's
    // code and message become the result.
    const auto result = SendControlRequest(path, {"stop", {"WEB1"}},
                                           [&](const std::string& kind, const std::string& text) { lines.push_back(kind + ":" + text); }, why);
    // Joining before the assertions matters: a failed ASSERT would return while the thread is
    // still joinable, and its destructor would terminate the program.
    controller.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code, kControlFailed);
    EXPECT_EQ(result->message, "Service is not running");
    EXPECT_EQ(lines, (std::vector<std::string>{"progress:Waiting for job WEB1 to stop...", "line:one"}));

    EXPECT_TRUE(MayCommand(::geteuid()));
    EXPECT_TRUE(MayCommand(0));
    // The own effective user and root may command; another uid is refused, taking 65533 when this
    // process itself runs as 65534.
    EXPECT_FALSE(MayCommand(::geteuid() == 65534 ? 65533 : 65534));
}
