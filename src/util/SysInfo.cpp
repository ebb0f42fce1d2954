/*
 * Reads the process's surroundings: environment variables, a machine name, the temporary and
 * per-application folders, the stored program arguments, and a password check through a question
 * the caller supplies. The arguments live in one function-local vector, so SetProgramArguments
 * must run before ProgramArguments or CmdLineHasSwitch see anything; until then both see an empty
 * list.
 */
#include "util/SysInfo.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "util/DateText.h"
#include "util/Exceptions.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"

namespace kv {

namespace {
// A function-local static is built on its first call, so a caller that runs during static
// initialisation still finds it constructed.
std::vector<std::string>& Arguments() {
    static std::vector<std::string> arguments;
    return arguments;
}
}  // namespace

std::string GetEnvVar(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

std::string ComputerName() {
    std::string name = GetEnvVar("COMPUTERNAME");
    if (name.empty()) {
        char host[HOST_NAME_MAX + 1] = {};
        // The buffer is zeroed and gethostname may fill all but its last byte, so the copied name
        // is always terminated.
        if (gethostname(host, sizeof host - 1) == 0) name = host;
    }
    name = UpperCase(name);
    // Reached only when both sources gave nothing; the name changes from call to call, so a caller
    // that needs one name for the process keeps the first result.
    if (name.empty()) name = "PC" + DateToYYMMDD(TodayText()) + TimeToHHMMSS(NowTimeText());
    return name;
}

std::string TempFolder() {
    const std::string tmp = GetEnvVar("TMPDIR");
    return AddBackslash(tmp.empty() ? "/tmp" : tmp);
}

std::string AppDataFolder(const std::string& name) {
    std::string folder = GetEnvVar("APPDATA");
    if (folder.empty()) folder = GetEnvVar("XDG_CONFIG_HOME");
    if (folder.empty() && !GetEnvVar("HOME").empty()) folder = GetEnvVar("HOME") + "/.config";
    if (folder.empty()) folder = TempFolder();
    folder = AddBackslash(folder);
    if (!IsBlank(name)) folder += name + "/";
    ForceDirectoryEx(folder);
    return folder;
}

void SetProgramArguments(std::vector<std::string> arguments) { Arguments() = std::move(arguments); }

const std::vector<std::string>& ProgramArguments() { return Arguments(); }

bool CmdLineHasSwitch(const std::string& switchText, std::string& value) {
    const std::string wanted = UpperCase(switchText);
    for (const std::string& argument : Arguments()) {
        // Matches anywhere inside an argument: with switchText "/db=", both "/DB=main" and
        // "x/db=main" give value "main", cut from the argument in its own case.
        const size_t at = UpperCase(argument).find(wanted);
        if (at != std::string::npos) {
            value = argument.substr(at + wanted.size());
            return true;
        }
    }
    return false;
}

void PasswordPrompt(const std::string& expected, const PasswordQuestion& ask) {
    std::string answer = ask("PASSWORD:", 10).value_or("");
    // Asterisks are dropped before the checks, so an answer made only of "*" counts as empty.
    answer.erase(std::remove(answer.begin(), answer.end(), '*'), answer.end());
    if (answer.empty()) throw EVeltError("No password provided");
    if (UpperCase(answer) != UpperCase(expected)) throw EVeltError("Invalid password");
}

}  // namespace kv
