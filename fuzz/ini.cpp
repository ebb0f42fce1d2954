// The INI reader on any file: every section and key it lists can be read, and writing one value
// changes that value only, in the file as the next reader sees it.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "FuzzCheck.h"
#include "TempFolder.h"
#include "util/IniFile.h"
#include "util/StrUtil.h"

using namespace kv;

namespace {

using Values = std::map<std::pair<std::string, std::string>, std::string>;

// Each listed section's keys with their values (a name listed twice reads as its first).
Values ReadAll(const IniFile& ini) {
    Values values;
    for (const std::string& section : ini.ReadSections()) {
        fuzz::Require(ini.SectionExists(section), "a listed section exists: " + section);
        for (const std::string& key : ini.ReadSection(section)) {
            fuzz::Require(ini.ValueExists(section, key), "a listed key exists: " + key);
            values[{UpperCase(section), UpperCase(key)}] = ini.ReadString(section, key, "<default>");
            ini.ReadInteger(section, key, 0);
            ini.ReadBool(section, key, false);
        }
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const test::TempFolder folder;
    const std::string path = folder.Write("fuzz.ini", std::string(reinterpret_cast<const char*>(data), size));
    IniFile ini(path);
    Values values = ReadAll(ini);
    const std::vector<std::string> sections = ini.ReadSections();
    const std::string section = sections.empty() ? "FUZZ" : sections.front();
    ini.WriteString(section, "FuzzKey", "written value");
    values[{UpperCase(Trim(section)), "FUZZKEY"}] = "written value";

    const IniFile reread(path);
    fuzz::Require(reread.ReadString(section, "FUZZKEY", "<default>") == "written value", "the value written reads back");
    const Values after = ReadAll(reread);
    for (const auto& [name, value] : values) {
        const auto found = after.find(name);
        fuzz::Require(found != after.end() && found->second == value,
                      "[" + name.first + "] " + name.second + " keeps its value " + value);
    }
    return 0;
}
