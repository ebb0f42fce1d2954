/*
 * Checks the SysInfo queries that depend on the process arguments and environment: switch lookup
 * on the command line, the computer name and its fallbacks, the order in which the per-user
 * settings folder is chosen, and the password prompt check. ScopedEnv lets each block change
 * variables without affecting later tests.
 */
#include "util/SysInfo.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "util/DateText.h"
#include "util/Exceptions.h"

using namespace kv;

namespace {
// Sets an environment variable for the scope and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Whether the variable existed is kept apart from its value, so an absent variable is
        // removed again rather than set to empty.
        if (const char* old = getenv(name)) old_ = old, had_ = true;
        // A null value removes the variable for the scope.
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::string old_;
    bool had_ = false;
};
}  // namespace

TEST(SysInfo, CmdLineHasSwitch) {
    std::string value = "untouched";
    // With no arguments the lookup fails and leaves the out value untouched.
    SetProgramArguments({});
    EXPECT_FALSE(CmdLineHasSwitch("/RootPath=", value));
    EXPECT_EQ(value, "untouched");

    SetProgramArguments({"/nostart", "/ROOTPATH=/srv/Kv Root/app", "/Source=2"});
    // The switch matches without case, and for a name ending in '=' the rest of the argument, case
    // kept, becomes the value.
    EXPECT_TRUE(CmdLineHasSwitch("/RootPath=", value));
    EXPECT_EQ(value, "/srv/Kv Root/app");  // the value keeps its case
    // A switch without '=' matches the whole argument and sets the value to empty.
    EXPECT_TRUE(CmdLineHasSwitch("/nostart", value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(CmdLineHasSwitch("/HostURL=", value));
    // The arguments are cleared so later tests start without them.
    SetProgramArguments({});
}

TEST(SysInfo, ComputerNameFallsBackToHostNameThenToTheClock) {
    {
        ScopedEnv env("COMPUTERNAME", "kvserver1");
        // COMPUTERNAME comes first and is upper-cased.
        EXPECT_EQ(ComputerName(), "KVSERVER1");
    }
    ScopedEnv env("COMPUTERNAME", nullptr);
    const std::string name = ComputerName();
    EXPECT_FALSE(name.empty());
    // Whichever fallback supplies the name, it is not empty and has no lower-case letters.
    for (char c : name) EXPECT_FALSE(c >= 'a' && c <= 'z') << name;
}

TEST(SysInfo, AppDataFolderRule) {
    // The process id in the folder name keeps separate test runs from sharing a folder.
    const auto root = std::filesystem::temp_directory_path() / ("kv_appdata_" + std::to_string(getpid()));
    {
        ScopedEnv app("APPDATA", root.c_str());
        // APPDATA is used as the base, the name and a trailing '/' are added, and the folder is
        // created.
        EXPECT_EQ(AppDataFolder("Corvello"), root.string() + "/Corvello/");
        EXPECT_TRUE(std::filesystem::is_directory(root / "Corvello"));
        // A blank name gives the base folder itself.
        EXPECT_EQ(AppDataFolder(" "), root.string() + "/");
    }
    {
        ScopedEnv app("APPDATA", nullptr);
        ScopedEnv xdg("XDG_CONFIG_HOME", (root / "xdg").c_str());
        // Without APPDATA, XDG_CONFIG_HOME is the base.
        EXPECT_EQ(AppDataFolder(), (root / "xdg").string() + "/");
    }
    {
        ScopedEnv app("APPDATA", nullptr);
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        ScopedEnv home("HOME", (root / "home").c_str());
        // With neither variable set, HOME/.config is the base.
        EXPECT_EQ(AppDataFolder("x"), (root / "home").string() + "/.config/x/");
    }
    {
        ScopedEnv app("APPDATA", "/proc/no-such-folder");
        // A folder that cannot be created under the base makes AppDataFolder throw instead of
        // returning a path.
        EXPECT_THROW(AppDataFolder("x"), EVeltError);
    }
    std::filesystem::remove_all(root);
    EXPECT_EQ(TempFolder().back(), '/');
}

TEST(SysInfo, PasswordPrompt) {
    auto answer = [](std::optional<std::string> a) {
        // Each reply function checks the question text and maximum length it is called with, then
        // returns its fixed reply.
        return [a](const std::string& question, int maxLength) {
            EXPECT_EQ(question, "PASSWORD:");
            EXPECT_EQ(maxLength, 10);
            return a;
        };
    };
    // 'sec*ret' is accepted for 'Secret' and '***' counts as no password, so asterisks are dropped
    // and case is ignored.
    EXPECT_NO_THROW(PasswordPrompt("Secret", answer("sec*ret")));
    try {
        PasswordPrompt("Secret", answer("***"));
        ADD_FAILURE();
    } catch (const EVeltError& e) {
        EXPECT_STREQ(e.what(), "No password provided");
    }
    try {
        PasswordPrompt("Secret", answer("wrong"));
        ADD_FAILURE();
    } catch (const EVeltError& e) {
        EXPECT_STREQ(e.what(), "Invalid password");
    }
    // A reply with no text at all also throws.
    EXPECT_THROW(PasswordPrompt("Secret", answer(std::nullopt)), EVeltError);
}
