#pragma once
// Parameter definition lines: one line describes one KEY=value line of a parameter memo (the
// INIPARAMS memo of a service, the DATA memo of a program configuration, the MISC memo of a
// voice import profile), or a heading, or nothing at all.
//
// A field line has eight ";"-separated positions, read by position (a missing one is empty,
// each is trimmed): key; caption; kind ("B" yes/no, else text); length (not a number, or 0 or
// less, means 10); required ("Y"); upper case ("Y"); default; hint (everything after the seventh
// ";", at most 512 characters). A line whose first character is "#" is a heading (characters 2
// to 100). A line that is empty or made only of blanks and underscores is blank.
#include <string>
#include <vector>

namespace kv {

enum class ParamLineKind { Blank, Heading, Field };

struct ParamDefinition {
    ParamLineKind kind = ParamLineKind::Blank;
    std::string heading;   // heading lines: the heading text
    std::string key;       // as written in the definition; memo lines carry it upper-cased
    std::string caption;   // without the ":" the box appends
    bool yesNo = false;
    int length = 10;       // the most characters the field accepts
    bool required = false;
    bool upperCase = false;  // the field forces upper case while typing (always for yes/no)
    std::string defaultValue;
    std::string hint;
};

// The length a definition gives when its length position is not a positive number.
constexpr int kParamDefaultLength = 10;
// The longest hint kept.
constexpr size_t kParamHintLength = 512;

// True for an empty line or one made only of blanks and underscores.
bool IsBlankParamText(const std::string& text);
// The meaning of one definition line (trailing blanks removed first).
ParamDefinition ParseParamDefinition(const std::string& line);
std::vector<ParamDefinition> ParseParamDefinitions(const std::vector<std::string>& lines);
// Removes every blank line from `lines`.
void RemoveBlankParamLines(std::vector<std::string>& lines);

}  // namespace kv
