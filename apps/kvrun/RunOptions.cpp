#include "RunOptions.h"

#include "util/Exceptions.h"
#include "util/StrUtil.h"

namespace kv {

namespace {

bool TakeSwitch(const std::string& argument, const std::string& name, std::string& value) {
    if (argument.size() < name.size() || UpperCase(argument.substr(0, name.size())) != UpperCase(name)) return false;
    value = argument.substr(name.size());
    return true;
}

}  // namespace

RunOptions ParseRunOptions(const std::vector<std::string>& arguments) {
    RunOptions o;
    bool programPart = false;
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
            o.code = UpperCase(Trim(value));
        } else if (TakeSwitch(a, "/grace=", value)) {
            o.graceSeconds = std::max(0, static_cast<int>(StrToIntDef0(value)));
        } else {
            throw Exception("kvrun: unknown switch " + a);
        }
    }
    if (o.code.empty() || o.program.empty()) {
        throw Exception("usage: kvrun /jobcode=CODE [/grace=SECONDS] [/JobCtrlPath=FOLDER] -- PROGRAM [ARGUMENTS]");
    }
    return o;
}

}  // namespace kv
