/*
 * One fixed table of ten descriptors, one per FieldType, backs Describe and the three reverse
 * lookups. Each reverse lookup walks the table in order through Find with its own matching rule
 * and returns the type of the first row that matches, or none when no row does.
 */
#include "data/FieldType.h"

#include <array>

#include "util/StrUtil.h"

namespace kv {

namespace {

// If no row matches, Describe returns the row at index 2, which is Char, so reordering the rows
// changes that fallback.
constexpr std::array<FieldTypeInfo, 10> kFieldTypes = {{
    {FieldType::AutoInc, 'A', "AutoInc", "AUTOINC_INTEGER", 20, 1},
    {FieldType::Binary, 'B', "Binary", "BINARY_BLOB", 20, 0},
    {FieldType::Char, 'C', "Char", "CHAR", 0, 0},
    {FieldType::Date, 'D', "Date", "DATE_TEXT", 8, 8},
    {FieldType::Double, 'E', "Double", "DOUBLE", 24, 0},
    {FieldType::Integer, 'I', "Integer", "INTEGER", 20, 0},
    {FieldType::Logical, 'L', "Logical", "LOGICAL_INT", 1, 1},
    {FieldType::Memo, 'M', "Memo", "MEMO_TEXT", 20, 10},
    {FieldType::Numeric, 'N', "Numeric", "NUMERIC_REAL", 0, 0},
    {FieldType::TimeStamp, 'T', "TimeStamp", "TIMESTAMP_TEXT", 19, 8},
}};

template <typename Match>
std::optional<FieldType> Find(Match&& match) {
    for (const FieldTypeInfo& info : kFieldTypes) {
        if (match(info)) return info.type;
    }
    return std::nullopt;
}

}  // namespace

const FieldTypeInfo& Describe(FieldType type) {
    for (const FieldTypeInfo& info : kFieldTypes) {
        if (info.type == type) return info;
    }
    return kFieldTypes[2];  // unreachable: every enumerator has its row
}

std::optional<FieldType> FieldTypeOfLetter(char letter) {
    // Only ASCII a to z are raised, so 'c' finds Char while any other byte is compared as given
    // against the upper-case letters of the table.
    const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    return Find([&](const FieldTypeInfo& info) { return info.letter == upper; });
}

std::optional<FieldType> FieldTypeNamed(const std::string& name) {
    return Find([&](const FieldTypeInfo& info) { return SameText(info.name, name); });
}

std::optional<FieldType> FieldTypeOfSqlType(const std::string& sqlType) {
    // Unlike the name lookup, the SQL type must match exactly, case included: "char" finds
    // nothing.
    return Find([&](const FieldTypeInfo& info) { return sqlType == info.sqlType; });
}

}  // namespace kv
