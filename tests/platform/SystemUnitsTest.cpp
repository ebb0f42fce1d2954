// systemctl requests for system services, run against a stand-in systemctl placed first on PATH
// (the tests may not manage real units).
#include "platform/SystemUnits.h"

#include <gtest/gtest.h>
#include <cstdlib>

#include "SystemctlStub.h"
#include "TempFolder.h"

using namespace kv;

namespace {

// Fixture that, for each test, writes a systemctl script into a temporary bin folder and puts that
// folder first on PATH, so RunSystemctl runs the script. TearDown restores PATH and clears the
// script's variables.
class Systemctl : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteSystemctlStub(dir / "bin");
        // PATH is copied into a std::string before setenv replaces it, so TearDown can put the old
        // value back.
        path = std::getenv("PATH");
        setenv("PATH", (dir.Path() + "bin:" + path).c_str(), 1);
        // STUB_ARGS names the file where the script records the arguments it was given; the tests
        // read that file back.
        setenv("STUB_ARGS", (dir / "args").c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", path.c_str(), 1);
        unsetenv("STUB_ARGS");
        // STUB_FAIL is cleared as well, since one test sets it and it would otherwise make the
        // next test's run fail.
        unsetenv("STUB_FAIL");
    }
    test::TempFolder dir;
    std::string path;
};

}  // namespace

TEST(SystemUnits, UnitNamesHoldOnlyTheCharactersSystemdAllows) {
    const std::pair<std::string, bool> cases[] = {
        {"KVW", true},
        {"kv-web_1.service", true},
        {"getty@tty1.service", true},
        {"a:b\\x2d", true},
        {std::string(255, 'a'), true},
        {"", false},
        {std::string(256, 'a'), false},
        {"x reboot.target", false},
        {"-H evil", false},
        {"KVW;halt", false},
        {"KV$(id)", false},
        {"a/b", false},
        {"KVW\n", false},
        {"K\xC3\x9C", false},
    };
    // Streaming the name labels the case that fails.
    for (const auto& [name, valid] : cases) EXPECT_EQ(IsValidUnitName(name), valid) << name;
}

TEST_F(Systemctl, TheUnitIsOneArgumentAfterTheOptions) {
    const SystemctlResult result = RunSystemctl("start", "-Hevil");
    EXPECT_TRUE(result.Ok());
    EXPECT_EQ(result.message, "");
    // Each argument is recorded on a line of its own, followed by a "." line. The "--" before the
    // unit keeps a name such as "-Hevil" from being read as an option.
    EXPECT_EQ(test::ReadAll(dir / "args"), "--no-ask-password\nstart\n--\n-Hevil\n.\n");
}

TEST_F(Systemctl, AFailureCarriesTheExitCodeAndWhatSystemctlPrinted) {
    // With STUB_FAIL set, the script fails and prints this text; the result carries exit code 5
    // and the printed text after the code.
    setenv("STUB_FAIL", "Unit KVW.service not found.", 1);
    const SystemctlResult result = RunSystemctl("stop", "KVW");
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_EQ(result.message, "systemctl ended with code 5: Failed to start KVW.service: Unit KVW.service not found.");
    EXPECT_EQ(test::ReadAll(dir / "args"), "--no-ask-password\nstop\n--\nKVW\n.\n");
}

TEST_F(Systemctl, NoSystemctlIsAFailureToo) {
    // PATH now names only an empty folder, so no systemctl can be found; the result is exit code
    // 127 with a message of its own.
    setenv("PATH", (dir / "nothing").c_str(), 1);
    const SystemctlResult result = RunSystemctl("start", "KVW");
    EXPECT_EQ(result.exitCode, 127);
    // An rfind starting at position 0 that returns 0 means the message begins with this prefix.
    EXPECT_EQ(result.message.rfind("systemctl could not be started: ", 0), 0u) << result.message;
}
