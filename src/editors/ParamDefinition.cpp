/*
 * Parses parameter definition lines into blank, heading or field records, reading the
 * semicolon-separated positions of a field line into typed settings.
 */
#include "editors/ParamDefinition.h"

#include <algorithm>

#include "util/StrUtil.h"

namespace kv {

bool IsBlankParamText(const std::string& text) {
    return text.find_first_not_of(" _") == std::string::npos;
}

ParamDefinition ParseParamDefinition(const std::string& line) {
    const std::string text = TrimRight(line);
    ParamDefinition def;
    // The blank test runs on the right-trimmed text, so an empty line returns here and text[0]
    // below is never read on an empty string.
    if (IsBlankParamText(text)) return def;
    if (text[0] == '#') {
        def.kind = ParamLineKind::Heading;
        // substr(1, 99) keeps at most 99 characters after the "#"; a lone "#" gives an empty
        // heading.
        def.heading = text.substr(1, 99);
        return def;
    }
    // Positions 1 to 7 end at their ";"; the hint is everything after the seventh.
    std::vector<std::string> positions;
    size_t start = 0;
    // At most seven positions are collected; `start` ends just past the seventh ";", so the rest
    // of the line, semicolons included, becomes the hint.
    while (positions.size() < 7) {
        const size_t end = text.find(';', start);
        if (end == std::string::npos) {
            positions.push_back(Trim(text.substr(start)));
            start = text.size();
            break;
        }
        positions.push_back(Trim(text.substr(start, end - start)));
        start = end + 1;
    }
    positions.resize(7);
    def.kind = ParamLineKind::Field;
    def.key = positions[0];
    def.caption = positions[1];
    def.yesNo = UpperCase(positions[2]) == "B";
    const long long length = StrToIntDef0(positions[3]);
    // Lengths are capped at 32767; e.g. "0" or "abc" give 10, "40" gives 40.
    def.length = length > 0 ? static_cast<int>(std::min<long long>(length, 32767)) : kParamDefaultLength;
    def.required = UpperCase(positions[4]) == "Y";
    def.upperCase = def.yesNo || UpperCase(positions[5]) == "Y";
    def.defaultValue = positions[6];
    if (start < text.size()) def.hint = Trim(text.substr(start)).substr(0, kParamHintLength);
    return def;
}

std::vector<ParamDefinition> ParseParamDefinitions(const std::vector<std::string>& lines) {
    std::vector<ParamDefinition> defs;
    defs.reserve(lines.size());
    for (const std::string& line : lines) defs.push_back(ParseParamDefinition(line));
    return defs;
}

void RemoveBlankParamLines(std::vector<std::string>& lines) {
    std::erase_if(lines, [](const std::string& line) { return IsBlankParamText(line); });
}

}  // namespace kv
