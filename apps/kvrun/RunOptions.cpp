/*
 * Turns kvrun's command line into RunOptions in two passes: first each /cmdfile= before "--" is
 * replaced by the parameters its file holds, then every argument is matched, ignoring case,
 * against kvrun's switches, which fill RunOptions and its ChildSettings. Numbers, resource limits
 * and the environment file are checked here, and a bad value raises Exception with the reason. A
 * wrong PARAMS therefore ends kvrun before any program is started.
 */
#include "RunOptions.h"

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "platform/Process.h"
#include "util/Exceptions.h"
#include "util/StrUtil.h"

namespace kv {

// Printed by main for --help or -h before any parsing. The defaults it names agree with
// RunOptions' initializers and ProgramService's constants (10 s grace, 15 s readiness, 60 s
// restart cap, 5/60 start limit).
const char* const kRunUsage =
    "Usage: kvrun /jobcode=CODE [SWITCHES] -- PROGRAM [ARGUMENTS]\n"
    "Runs PROGRAM as the service CODE: keeps its service record, writes every line it prints to the\n"
    "service's daily log table and stops it (with everything it started) when asked.\n"
    "Switches (in the service's PARAMS, before --):\n"
    "  /grace=SECONDS          SIGTERM, then SIGKILL this long after (default 10)\n"
    "  /forking                the program starts its server and ends: the service runs while\n"
    "                          what it started runs\n"
    "  /notify                 the program reports READY=1 (sd_notify, NOTIFY_SOCKET): the PID is\n"
    "                          written then; without it within 15 s the program is ended\n"
    "  /restart=on-failure     start the program again when it fails (always: also when it ends\n"
    "  /restart=always         with code 0), 1 s later, doubling up to 60 s\n"
    "  /startlimit=N/SECONDS   with /restart, give up after N starts within SECONDS (default 5/60)\n"
    "  /env=FILE               environment file: NAME=value sets, -NAME removes\n"
    "  /dir=FOLDER             the program's working folder\n"
    "  /user=USER              run the program as USER (kvrun must run as root)\n"
    "  /group=GROUP            run the program with GROUP (kvrun must run as root)\n"
    "  /nofile=N               limit of open files\n"
    "  /as=SIZE                limit of address space (SIZE: bytes, or with k, M, G; unlimited)\n"
    "  /core=SIZE              limit of core dump size\n"
    "  /cmdfile=FILE           FILE holds these switches and the program, when PARAMS is too short\n"
    "  /JobCtrlPath=FOLDER     the folder of the service control table\n"
    "  --help, --version       print this text or the version and end\n"
    "Signals: SIGUSR1 reads the service record at once (a stop asked through STOPFLAG);\n"
    "SIGTERM, SIGINT and SIGHUP stop the program. See docs/services.md, \"Supervising any program\".\n";

namespace {

// Only the prefix is compared, ignoring case, so "/GRACE=5" and "/grace=5" both give "5". An
// argument that equals the name gives an empty value.
bool TakeSwitch(const std::string& argument, const std::string& name, std::string& value) {
    if (argument.size() < name.size() || UpperCase(argument.substr(0, name.size())) != UpperCase(name)) return false;
    value = argument.substr(name.size());
    return true;
}

// At most nine digits are accepted after trimming, so the result always fits in an int (999999999
// at most). A sign, a blank value or "1.5" raises instead of being read as 0.
int Number(const std::string& name, const std::string& text) {
    const std::string t = Trim(text);
    if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos)
        throw Exception("kvrun: " + name + " needs a whole number, not \"" + text + "\"");
    return static_cast<int>(StrToIntDef0(t));
}

// Lines whose first non-blank character is '#' are dropped. The rest are joined with spaces and
// split as one parameter string, so a line break only separates parameters.
std::vector<std::string> ReadCommandFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw Exception("kvrun: cannot read the command file " + path);
    std::string text, line;
    while (std::getline(in, line)) {
        if (Trim(line).rfind('#', 0) == 0) continue;
        text += line + " ";
    }
    return SplitParameters(text);
}

}  // namespace

// "unlimited" matches in any case. For "2M" the unit is 1048576, t becomes "2", and the result is
// 2097152. An empty text or a bare "k" leaves no digits and raises.
rlim_t LimitValue(const std::string& text) {
    std::string t = Trim(text);
    if (UpperCase(t) == "UNLIMITED") return RLIM_INFINITY;
    rlim_t unit = 1;
    if (!t.empty()) {
        switch (std::toupper(static_cast<unsigned char>(t.back()))) {
            case 'K': unit = 1024; break;
            case 'M': unit = 1024 * 1024; break;
            case 'G': unit = 1024 * 1024 * 1024; break;
            default: break;
        }
        if (unit != 1) t.pop_back();
    }
    if (t.empty() || t.size() > 12 || t.find_first_not_of("0123456789") != std::string::npos)
        throw Exception("kvrun: a limit is a number (with k, M or G) or unlimited, not \"" + text + "\"");
    return static_cast<rlim_t>(StrToIntDef0(t)) * unit;
}

// Lines are counted from 1 for the error text. A trailing '\r' is stripped so files with CRLF
// endings read the same.
void ReadEnvironmentFile(const std::string& path, ChildSettings& settings) {
    std::ifstream in(path);
    if (!in) throw Exception("kvrun: cannot read the environment file " + path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string t = TrimLeft(line);
        // A line of blanks and a line starting with '#' after its leading blanks are skipped.
        if (Trim(t).empty() || t[0] == '#') continue;
        const bool remove = t[0] == '-';
        // For a set, the name is everything before the first '=', so "A B=1" is rejected for its
        // space. The whole left-trimmed line, value and trailing blanks included, is passed on.
        const std::string name = remove ? Trim(t.substr(1)) : t.substr(0, t.find('='));
        const bool valid = !name.empty() && name.find_first_of("= \t") == std::string::npos;
        if (!valid || (!remove && t.find('=') == std::string::npos))
            throw Exception("kvrun: " + path + " line " + std::to_string(number) + ": NAME=value or -NAME expected");
        if (remove) settings.unset.push_back(name);
        else settings.environment.push_back(t);
    }
}

RunOptions ParseRunOptions(const std::vector<std::string>& given) {
    RunOptions o;
    bool programPart = false;
    // A command file's parameters take its place; one file, not a file naming another.
    std::vector<std::string> arguments;
    for (const std::string& a : given) {
        std::string value;
        // /cmdfile= is expanded only before "--"; after it, it is an argument of the program.
        if (!programPart && TakeSwitch(a, "/cmdfile=", value)) {
            for (const std::string& read : ReadCommandFile(value)) {
                std::string nested;
                if (TakeSwitch(read, "/cmdfile=", nested)) throw Exception("kvrun: a command file cannot name another");
                arguments.push_back(read);
            }
        } else {
            // Once "--" has been seen, later /cmdfile= arguments stay as they are for the program.
            programPart = programPart || a == "--";
            arguments.push_back(a);
        }
    }
    // The second pass works on the expanded list, so "--" is looked for again from the start.
    programPart = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        std::string value;
        const bool last = i + 1 == arguments.size();
        if (!programPart && a == "--") {
            programPart = true;
        } else if ((!programPart || last) && TakeSwitch(a, "/JobCtrlPath=", value)) {
            o.jobCtrlPath = value;
        } else if (programPart) {
            o.program.push_back(a);
        } else if (TakeSwitch(a, "/jobcode=", value)) {
            // Trimmed and uppercased, so "/jobcode= web " gives "WEB".
            o.code = UpperCase(Trim(value));
        } else if (TakeSwitch(a, "/grace=", value)) {
            o.graceSeconds = Number("/grace", value);
        } else if (UpperCase(a) == "/FORKING") {
            o.forking = true;
        } else if (UpperCase(a) == "/NOTIFY") {
            o.notify = true;
        } else if (TakeSwitch(a, "/restart=", value)) {
            const std::string mode = UpperCase(Trim(value));
            if (mode == "ON-FAILURE") o.restart = Restart::OnFailure;
            else if (mode == "ALWAYS") o.restart = Restart::Always;
            else throw Exception("kvrun: /restart is on-failure or always, not \"" + value + "\"");
        } else if (TakeSwitch(a, "/startlimit=", value)) {
            const std::size_t slash = value.find('/');
            if (slash == std::string::npos) throw Exception("kvrun: /startlimit is N/SECONDS, not \"" + value + "\"");
            // A count below 1 is raised to 1, so "0/60" allows one start. The seconds part may be
            // 0.
            o.startLimit = std::max(1, Number("/startlimit", value.substr(0, slash)));
            o.startLimitSeconds = Number("/startlimit", value.substr(slash + 1));
        } else if (TakeSwitch(a, "/env=", value)) {
            o.environmentFile = value;
        } else if (TakeSwitch(a, "/dir=", value)) {
            o.child.folder = value;
        } else if (TakeSwitch(a, "/user=", value)) {
            o.child.user = Trim(value);
        } else if (TakeSwitch(a, "/group=", value)) {
            o.child.group = Trim(value);
        } else if (TakeSwitch(a, "/nofile=", value)) {
            // Limits are appended in order, so a repeated /nofile adds a second entry rather than
            // replacing the first.
            o.child.limits.emplace_back(RLIMIT_NOFILE, LimitValue(value));
        } else if (TakeSwitch(a, "/as=", value)) {
            o.child.limits.emplace_back(RLIMIT_AS, LimitValue(value));
        } else if (TakeSwitch(a, "/core=", value)) {
            o.child.limits.emplace_back(RLIMIT_CORE, LimitValue(value));
        } else {
            throw Exception("kvrun: unknown switch " + a + " (kvrun --help lists them)");
        }
    }
    // Checked after every switch has been read. A command line without "--" leaves the program
    // empty and lands here.
    if (o.code.empty() || o.program.empty()) {
        throw Exception("usage: kvrun /jobcode=CODE [SWITCHES] [/JobCtrlPath=FOLDER] -- PROGRAM [ARGUMENTS] (kvrun --help)");
    }
    // Read only after parsing, so /env may stand anywhere before "--". A later /env replaces the
    // path before the file is read.
    if (!o.environmentFile.empty()) ReadEnvironmentFile(o.environmentFile, o.child);
    return o;
}

}  // namespace kv
