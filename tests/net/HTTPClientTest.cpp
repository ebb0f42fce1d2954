// The host request channel against a real HTTPS server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QTcpServer>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "PeakMemory.h"
#include "RequestServer.h"
#include "data/CorvelloSystem.h"
#include "data/Installation.h"
#include "net/HTTPClient.h"
#include "net/HTTPClientLib.h"
#include "util/Exceptions.h"
#include "util/SysInfo.h"

namespace kv {
namespace {

using test::RequestServer;
using test::TestCertificates;

// Runs the call and turns an EVeltError into its message, so each case compares one string. "(no
// error)" stands for a normal return. Any other exception type is not caught and fails the test.
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EVeltError& e) {
        return e.what();
    }
    return "(no error)";
}

// rfind starting at position 0 can only match at index 0, so this checks for a prefix.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The fixture's tests share one HTTPS server and one set of test certificates. SetUp resets the
// server's recorded request, its answer and the globals the client reads, so no test sees
// another's leftovers.
class HTTPClientTest : public ::testing::Test {
protected:
    // Runs once for the suite. The certificates are made and their authority trusted, then the
    // server is built from them with the "good" certificate. Requests reach it through
    // CorvelloSystem().hostAddress, which SetUp sets.
    static void SetUpTestSuite() {
        certs_ = std::make_unique<TestCertificates>();
        certs_->TrustAuthority();
        server_ = std::make_unique<RequestServer>(*certs_, "good");
    }
    // Frees in the reverse order of creation: the server, built from *certs_, goes before the
    // certificates.
    static void TearDownTestSuite() {
        server_.reset();
        certs_.reset();
    }
    // Clears the last request so Received() reports only this test's. Restores a plain OK answer
    // and points the host address back at the shared server, which some tests change. Empties the
    // user fields, so requests carry no user unless a test sets one.
    void SetUp() override {
        server_->ForgetRequest();
        server_->SetAnswer("<corvello_response><header><status>OK</status></header></corvello_response>");
        CorvelloSystem().hostAddress = server_->Address();
        Installation().currentUser.clear();
        Installation().userPassword.clear();
        Installation().siteCodeForUsers.clear();
    }

    // Created in SetUpTestSuite and released in TearDownTestSuite; every test of the fixture uses
    // the same two objects.
    static std::unique_ptr<TestCertificates> certs_;
    static std::unique_ptr<RequestServer> server_;
};
std::unique_ptr<TestCertificates> HTTPClientTest::certs_;
std::unique_ptr<RequestServer> HTTPClientTest::server_;

// RequestUrl joins the host address and "kvwebsvr.dll/request" with exactly one slash. The cases
// cover no trailing slash, a bare slash, a path with trailing blanks (trimmed) and a path ending
// in a slash.
TEST(RequestUrlTest, OneSlashBeforeTheRequestPath) {
    const struct {
        const char* address;
        const char* url;
    } cases[] = {
        {"https://host", "https://host/kvwebsvr.dll/request"},
        {"https://host/", "https://host/kvwebsvr.dll/request"},
        {"https://host/app  ", "https://host/app/kvwebsvr.dll/request"},
        {"https://host/app/", "https://host/app/kvwebsvr.dll/request"},
    };
    // The address is streamed into the failure message so a failing case names itself.
    for (const auto& c : cases) EXPECT_EQ(RequestUrl(c.address), c.url) << c.address;
}

// With no signed-in user the whole body is compared byte for byte. Any change to field order, CRLF
// line ends, default values or escaping fails here. The expected text has no scribe, password or
// site code elements.
TEST_F(HTTPClientTest, MakeDirectoryFromTheControllerSendsTheDocumentEscapedAndWithoutUser) {
    // The '<' and '&' in the path must arrive as &lt; and &amp; inside filepath.
    HTTPClientLib().MakeDirectory("/srv/logs/a<b & c");
    ASSERT_TRUE(server_->Received());
    EXPECT_EQ(server_->Path(), "/kvwebsvr.dll/request");
    EXPECT_EQ(server_->UserAgent(), THTTPClient::kUserAgent);
    // hosturl echoes the configured host address; filesize and filecrc are 0, numreports and
    // maxrecords 20, and every boolean FALSE for this request.
    const std::string expected =
        "<corvello_request>\r\n<header>\r\n<request>MakeDirectory</request>\r\n<errstr></errstr>\r\n"
        "<direction>F</direction>\r\n<filepath>/srv/logs/a&lt;b &amp; c</filepath>\r\n<filesize>0</filesize>\r\n"
        "<filecrc>0</filecrc>\r\n<hosturl>" + server_->Address() + "</hosturl>\r\n<numreports>20</numreports>\r\n"
        "<maxrecords>20</maxrecords>\r\n<nocheckout>FALSE</nocheckout>\r\n<quintarohost>FALSE</quintarohost>\r\n"
        "<encrypted>FALSE</encrypted>\r\n<ReportVersion>0</ReportVersion>\r\n<boolean1>FALSE</boolean1>\r\n"
        "<boolean2>FALSE</boolean2>\r\n<boolean3>FALSE</boolean3>\r\n<boolean4>FALSE</boolean4>\r\n"
        "<boolean5>FALSE</boolean5>\r\n</header>\r\n</corvello_request>\r\n";
    EXPECT_EQ(server_->Body(), expected);
}

// With a user signed in, ZipSysFiles carries scribe, password and site code. Its argument true
// reaches the host as boolean3. Substrings are searched rather than the whole body compared.
TEST_F(HTTPClientTest, ZipSysFilesCarriesTheSignedInUserAndItsArgument) {
    Installation().currentUser = "JDOE";
    Installation().userPassword = "pw";
    Installation().siteCodeForUsers = "S1";
    HTTPClientLib().ZipSysFiles(true);
    const std::string body = server_->Body();
    EXPECT_NE(body.find("<request>ZipSysFiles</request>\r\n"), std::string::npos);
    // The password element does not hold "pw" as typed but the value the client derives from it.
    EXPECT_NE(body.find("<scribe>JDOE</scribe>\r\n<password>7077</password>\r\n"), std::string::npos);
    EXPECT_NE(body.find("<sitecodeforusers>S1</sitecodeforusers>"), std::string::npos);
    EXPECT_NE(body.find("<boolean3>TRUE</boolean3> \r\n"), std::string::npos);
    // Unlike MakeDirectory, ZipSysFiles sends no filepath element at all.
    EXPECT_EQ(body.find("filepath"), std::string::npos);
}

// The same one-slash rule as RequestUrlTest, checked at the server: Path() is what actually
// arrived. hosturl must echo the address exactly as configured, suffix and trailing blanks
// included.
TEST_F(HTTPClientTest, HostAddressGetsOneSlashBeforeTheRequestPath) {
    const struct {
        std::string suffix, path;
    } cases[] = {{"", "/kvwebsvr.dll/request"}, {"/", "/kvwebsvr.dll/request"}, {"/corvello", "/corvello/kvwebsvr.dll/request"},
                 {"/corvello/  ", "/corvello/kvwebsvr.dll/request"}};
    for (const auto& c : cases) {
        CorvelloSystem().hostAddress = server_->Address(c.suffix);
        HTTPClientLib().ZipSysFiles(false);
        EXPECT_EQ(server_->Path(), c.path) << c.suffix;
        EXPECT_NE(server_->Body().find("<hosturl>" + server_->Address(c.suffix) + "</hosturl>"), std::string::npos) << c.suffix;
    }
}

// The answer's header decides the outcome. Status is compared without regard to case ("ok",
// "Error"). An error element of TRUE fails even under status OK, and so does a status of error.
// The failure carries errormsg unescaped (&amp; becomes &), or an empty message when there is
// none. A missing or empty header, and an empty answer, each get a fixed message.
TEST_F(HTTPClientTest, AnswersAreJudgedByTheirHeader) {
    const struct {
        std::string answer, error;
    } cases[] = {
        {"<corvello_response><header><status>ok</status><error>FALSE</error></header></corvello_response>", "(no error)"},
        {"<header><status>OK</status><error>TRUE</error><errormsg>Folder refused</errormsg></header>", "Folder refused"},
        {"<header><status>error</status><errormsg>No &amp; way</errormsg></header>", "No & way"},
        {"<header><status>Error</status></header>", ""},
        {"<reply><status>OK</status></reply>", "Response HEADER tag not found"},
        {"<header></header>", "Response HEADER tag not found"},
        {"", "No response received in ProcessResponse"},
    };
    for (const auto& c : cases) {
        server_->SetAnswer(c.answer);
        // Both request kinds are tried on each answer, so the judgement is shown to be shared by
        // them.
        EXPECT_EQ(ErrorOf([] { HTTPClientLib().ZipSysFiles(false); }), c.error) << c.answer;
        EXPECT_EQ(ErrorOf([] { HTTPClientLib().MakeDirectory("/x"); }), c.error) << c.answer;
    }
}

// CheckAdsConnection names the system user, not the signed-in one, and sends the machine name in
// String1. It swallows both an error answer and a host that cannot be reached.
TEST_F(HTTPClientTest, CheckAdsConnectionNamesTheSystemUserAndMachineAndNeverFails) {
    Installation().currentUser = "JDOE";
    Installation().credentials.systemUser = "ZSYS";
    server_->SetAnswer("<header><status>ERROR</status><errormsg>refused</errormsg></header>");
    EXPECT_NO_THROW(HTTPClientLib().CheckAdsConnection());
    const std::string body = server_->Body();
    EXPECT_NE(body.find("<request>CheckAdsConnection</request>"), std::string::npos);
    EXPECT_NE(body.find("<scribe>ZSYS</scribe>"), std::string::npos);
    EXPECT_NE(body.find("<String1>" + ComputerName() + "</String1>"), std::string::npos);
    // Port 1 on loopback has no listener here, so this covers a failure to send rather than an
    // error answer.
    CorvelloSystem().hostAddress = "https://127.0.0.1:1";
    EXPECT_NO_THROW(HTTPClientLib().CheckAdsConnection());
}

// After InstallCheckAdsConnection, OpenAdsConnection asks the host first, but only in source mode
// '3' and not quietly. The connection is made in every case, whether or not the host was asked.
TEST_F(HTTPClientTest, SourceModeThreeChecksBeforeConnecting) {
    test::TempFolder root;
    std::filesystem::create_directories(root / "system/shared");
    TInstallation& g = Installation();
    // The whole installation is copied so that `g = saved` at the end undoes every field this test
    // changes.
    const TInstallation saved = g;
    g.hostRootPath = root.Path();
    g.dataDictionary = "corvelloshared.add";
    // Hooks the check into OpenAdsConnection. SetCheckAdsConnection({}) below removes it, so later
    // tests open connections without contacting the host.
    InstallCheckAdsConnection();
    const struct {
        char mode;
        bool quiet, sent;
    } cases[] = {{'3', false, true}, {'3', true, false}, {'1', false, false}, {'2', false, false}};
    for (const auto& c : cases) {
        server_->ForgetRequest();
        g.sourceMode = c.mode;
        OpenAdsConnection(c.quiet);
        EXPECT_NE(DatabaseConnection(), nullptr);
        // The mode and quiet flag are streamed with a failure to name the case.
        EXPECT_EQ(server_->Received(), c.sent) << c.mode << c.quiet;
        // Freed each round so the next OpenAdsConnection starts without a connection.
        FreeDatabaseConnection();
    }
    // A host that cannot be reached does not keep the connection from being made.
    CorvelloSystem().hostAddress = "https://127.0.0.1:1";
    g.sourceMode = '3';
    EXPECT_NO_THROW(OpenAdsConnection(false));
    FreeDatabaseConnection();
    // Removes the hook before the installation is restored.
    SetCheckAdsConnection({});
    g = saved;
}

// RetryAfterMakeDirectory calls the open. If it throws, it asks the host to make the folder and
// opens once more. Trace: with 1 failure the second open succeeds (2 opens, no error). With 2
// failures the second open's error reaches the caller. When the host refuses, its message reaches
// the caller and the open is not retried (1 open).
TEST_F(HTTPClientTest, AFailedOpenHasTheHostMakeTheFolderAndTriesOnce) {
    const struct {
        int failures;         // how many opens fail
        std::string answer;   // the host's answer to MakeDirectory
        std::string error;    // what reaches the caller
        // How many times the open ran, the retry included.
        int opens;
        // Whether a MakeDirectory request reached the host.
        bool asked;
    } cases[] = {
        {0, "<header><status>OK</status></header>", "(no error)", 1, false},
        {1, "<header><status>OK</status></header>", "(no error)", 2, true},
        {2, "<header><status>OK</status></header>", "still missing", 2, true},
        {1, "<header><error>TRUE</error><errormsg>No such share</errormsg></header>", "No such share", 1, true},
    };
    for (const auto& c : cases) {
        server_->ForgetRequest();
        server_->SetAnswer(c.answer);
        int opens = 0;
        const std::string error = ErrorOf([&] {
            RetryAfterMakeDirectory("/host/system/logs/kvfile", [&] {
                // The first c.failures calls throw and every later one returns normally.
                if (++opens <= c.failures) throw EVeltError("still missing");
            });
        });
        EXPECT_EQ(error, c.error) << c.failures;
        EXPECT_EQ(opens, c.opens) << c.failures;
        EXPECT_EQ(server_->Received(), c.asked) << c.failures;
        if (c.asked) {
            // The path given to RetryAfterMakeDirectory is sent unchanged as filepath.
            EXPECT_NE(server_->Body().find("<filepath>/host/system/logs/kvfile</filepath>"), std::string::npos);
        }
    }
}

// Every failure to send reads "SendRequest Failed. Error=" and then a non-empty reason. A refused
// certificate also mentions "certificate", and the request never reaches that server.
TEST_F(HTTPClientTest, SendingFailuresArePrefixedAndReachNoService) {
    RequestServer wrongHost(*certs_, "wronghost");
    RequestServer untrusted(*certs_, "untrusted");
    RequestServer expired(*certs_, "expired");
    RequestServer selfSigned(*certs_, "selfsigned");
    RequestServer silent(*certs_, "good");
    // With this answer the server takes the request but sends nothing back, so only the deadline
    // passed to SendRequest ends the wait.
    silent.SetAnswer("#SILENT");
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    const struct {
        std::string name, address;
        const RequestServer* server;  // one whose certificate must be refused
    } cases[] = {
        {"certificate for another host", wrongHost.Address(), &wrongHost},
        {"untrusted authority", untrusted.Address(), &untrusted},
        {"expired certificate", expired.Address(), &expired},
        {"self-signed certificate", selfSigned.Address(), &selfSigned},
        {"connection refused", "https://127.0.0.1:" + std::to_string(closedPort), nullptr},
        {"no answer in time", silent.Address(), nullptr},
        {"not an address", "", nullptr},
    };
    for (const auto& c : cases) {
        THTTPClient client;
        client.SetHostAddress(c.address);
        client.Request().request = "ZipSysFiles";
        // The 2 is the deadline in seconds, as the "No answer within 2 seconds" message in the
        // bounded-memory test shows.
        const std::string error = ErrorOf([&] { client.SendRequest(2); });
        EXPECT_TRUE(StartsWith(error, "SendRequest Failed. Error=")) << c.name << ": " << error;
        EXPECT_GT(error.size(), std::string("SendRequest Failed. Error=").size()) << c.name;
        if (c.server) {
            EXPECT_FALSE(c.server->Received()) << c.name;
            EXPECT_NE(error.find("certificate"), std::string::npos) << c.name << ": " << error;
        }
    }
    // The silent server did receive the request, so its case failed waiting for the answer, not
    // while connecting.
    EXPECT_TRUE(silent.Received());
}

// Sets CORVELLO_HOST_ANSWER_LIMIT for one scope.
class AnswerLimitSetting {
public:
    // A null value removes the variable so a case can run with it absent. The 1 overwrites any
    // value already set.
    explicit AnswerLimitSetting(const char* value) {
        if (value) ::setenv("CORVELLO_HOST_ANSWER_LIMIT", value, 1);
        else ::unsetenv("CORVELLO_HOST_ANSWER_LIMIT");
    }
    // The variable is left unset after the scope, whatever it held before.
    ~AnswerLimitSetting() { ::unsetenv("CORVELLO_HOST_ANSWER_LIMIT"); }
};

// HostAnswerLimit takes HostAnswerLimit from ads.ini in the program folder first. Otherwise it
// takes the environment variable, if it is a positive whole number; blanks around it are allowed.
// Otherwise it is 4 MiB. "0", "-5" and "1MB" fall back, and an ads.ini without the key falls
// through to the environment.
TEST(HostAnswerLimitTest, ReadFromAdsIniElseTheEnvironmentElseFourMiB) {
    test::TempFolder bin;
    TInstallation& g = Installation();
    const std::string savedFolder = g.programFolder;
    g.programFolder = bin.Path();
    const struct {
        const char* ini;  // ads.ini's text, or none
        const char* env;
        std::size_t limit;
    } cases[] = {
        {nullptr, nullptr, 4 * 1024 * 1024},
        {nullptr, "1000", 1000},
        {nullptr, " 2048 ", 2048},
        {nullptr, "0", 4 * 1024 * 1024},
        {nullptr, "-5", 4 * 1024 * 1024},
        {nullptr, "1MB", 4 * 1024 * 1024},
        {"[corvello]\nHostAnswerLimit=5000\n", "1000", 5000},
        {"[corvello]\nInstallationID=X\n", "1000", 1000},
    };
    for (const auto& c : cases) {
        // Removed each round so one case's ads.ini cannot carry into the next.
        std::filesystem::remove(bin / "ads.ini");
        if (c.ini) bin.Write("ads.ini", c.ini);
        // Declared inside the loop, so each case's variable is unset when the iteration ends.
        AnswerLimitSetting setting(c.env);
        EXPECT_EQ(HostAnswerLimit(), c.limit) << (c.ini ? c.ini : "") << (c.env ? c.env : "");
    }
    g.programFolder = savedFolder;
}

// Hostile answers: each request is refused with a message naming the limit it passed (a header
// block without end included), at the latest by its deadline, while the process's memory rises by
// a small multiple of that limit at most.
TEST_F(HTTPClientTest, AnswersPastTheLimitOrTheDeadlineEndInBoundedMemory) {
    // 1 MiB, the same value AnswerLimitSetting puts into the environment below.
    constexpr std::size_t kLimit = 1024 * 1024;
    constexpr int kDeadline = 2;
    AnswerLimitSetting setting("1048576");
    RequestServer hostile(*certs_, "good");
    const auto send = [&] {
        THTTPClient client;
        client.SetHostAddress(hostile.Address());
        client.Request().request = "ZipSysFiles";
        return ErrorOf([&] { client.SendRequest(kDeadline); });
    };
    hostile.SetAnswer("#BODY 1000");
    EXPECT_EQ(send(), "Response HEADER tag not found");  // the first exchange loads what every one needs

    const std::string past = "SendRequest Failed. Error=The answer passes the limit of 1048576 bytes (HostAnswerLimit)";
    const std::string late = "SendRequest Failed. Error=No answer within 2 seconds";
    const auto declared = [](const std::string& length) {
        return "SendRequest Failed. Error=The answer's Content-Length " + length +
               " passes the limit of 1048576 bytes (HostAnswerLimit)";
    };
    // The header block has its own limit, the 65536 in this message, apart from HostAnswerLimit.
    const std::string longHeader = "SendRequest Failed. Error=The answer's header block passes the limit of 65536 bytes";
    // Each case's memory bound is four times the limit its answer runs into: the body limit or the
    // header limit.
    constexpr std::size_t kBody = 4 * kLimit;
    constexpr std::size_t kHeader = 4 * THTTPClient::kHeaderLimit;
    // "#BODY 1048576" is exactly the limit and is still read. It then fails only because that body
    // has no header. One byte more is refused by its declared Content-Length. Answers without a
    // declared length fail once the bytes read pass the limit.
    const struct {
        std::string answer, error;
        std::size_t bound;  // on the peak memory's rise: a few times the limit the answer is about
    } cases[] = {
        {"#BODY 1048576", "Response HEADER tag not found", kBody},
        {"#BODY 1048577", declared("1048577"), kBody},
        {"#BODY 1000000000", declared("1000000000"), kBody},
        {"#HEADERS 60", "No response received in ProcessResponse", kHeader},
        {"#HEADERS 90", longHeader, kHeader},
        {"#ENDLESS_HEADER", longHeader, kHeader},
        {"#ENDLESS_LINE", longHeader, kHeader},
        {"#UNDECLARED 1048577", past, kBody},
        {"#UNDECLARED 1000000000", past, kBody},
        {"#ENDLESS_BODY", past, kBody},
        {"#DRIP", late, kBody},
    };
    for (const auto& c : cases) {
        hostile.SetAnswer(c.answer);
        // Measures the rise of peak memory from here, separately for each case.
        const test::PeakMemoryGrowth memory;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(send(), c.error) << c.answer;
        const auto took = std::chrono::steady_clock::now() - start;
        // The deadline plus 5 seconds of slack. This catches an answer, like the dripping one,
        // that would keep the client waiting past its deadline.
        EXPECT_LT(took, std::chrono::seconds(kDeadline + 5)) << c.answer;
        EXPECT_TRUE(memory.Below(c.bound)) << c.answer << ": " << memory.Bytes();
        // Writes each case's measured growth into the test's recorded properties.
        RecordProperty(c.answer, std::to_string(memory.Bytes()));
    }
}

// A redirect is an answer like any other status but success: refused, naming it, and never
// followed (the document is not sent where the host points).
TEST_F(HTTPClientTest, RedirectsAndFailureStatusesAreRefusedAndNotFollowed) {
    // The redirect message must name this location.
    const std::string moved = server_->Address("/moved");
    const struct {
        std::string answer, error;
    } cases[] = {
        {"#STATUS 307", "The host answered HTTP/1.1 307 Temporary Redirect, a redirect to " + moved + ", which is not followed"},
        {"#STATUS 301", "The host answered HTTP/1.1 301 Moved Permanently, a redirect to " + moved + ", which is not followed"},
        {"#STATUS 404", "The host answered HTTP/1.1 404 Not Found"},
        {"#STATUS 500", "The host answered HTTP/1.1 500 Internal Server Error"},
    };
    for (const auto& c : cases) {
        server_->ForgetRequest();
        server_->SetAnswer(c.answer);
        EXPECT_EQ(ErrorOf([] { HTTPClientLib().ZipSysFiles(false); }), "SendRequest Failed. Error=" + c.error) << c.answer;
        // Path() is the last path the server received. If the redirect had been followed, it would
        // be "/moved".
        EXPECT_EQ(server_->Path(), "/kvwebsvr.dll/request") << c.answer;
    }
}

}  // namespace
}  // namespace kv
