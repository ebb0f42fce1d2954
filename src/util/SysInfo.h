#pragma once
// The process's surroundings: environment, machine name, special folders, command-line switches
// and the password question.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kv {

// Value of an environment variable; empty when unset.
std::string GetEnvVar(const std::string& name);

// This machine's name, upper-cased: COMPUTERNAME, else the host name; when both are empty,
// "PC" + YYMMDD + hhmmss of now, made anew on every call.
std::string ComputerName();

// The temporary folder (TMPDIR, else /tmp) with a trailing "/".
std::string TempFolder();

// APPDATA, else XDG_CONFIG_HOME, else ~/.config, else the temporary folder; with a trailing
// "/", followed by `name` + "/" when `name` is not blank. The folder is created when missing
// (raises as ForceDirectoryEx).
std::string AppDataFolder(const std::string& name = {});

// The program's parameters (argv without the program itself), set once at start-up.
void SetProgramArguments(std::vector<std::string> arguments);
const std::vector<std::string>& ProgramArguments();

// The first parameter that contains `switchText` (both upper-cased) gives `value` = the text
// after the switch in that parameter, and true. False when none does.
bool CmdLineHasSwitch(const std::string& switchText, std::string& value);

// Asks "PASSWORD:" (at most 10 characters, masked); the function answers the typed text, or
// nothing when the operator cancelled.
using PasswordQuestion = std::function<std::optional<std::string>(const std::string& question, int maxLength)>;

// Raises EVeltError "No password provided" for an empty answer and "Invalid password" for one
// that differs from `expected` (both upper-cased); "*" characters are removed from the answer.
void PasswordPrompt(const std::string& expected, const PasswordQuestion& ask);

}  // namespace kv
