#pragma once
// The field types of every schema: one enum, one descriptor per type. Letters are those of the
// schema declarations (A autoincrement, B binary, C character, D date, E double, I integer,
// L logical, M memo, N numeric, T timestamp).
#include <optional>
#include <string>

namespace kv {

enum class FieldType : char {
    AutoInc = 'A',
    Binary = 'B',
    Char = 'C',
    Date = 'D',
    Double = 'E',
    Integer = 'I',
    Logical = 'L',
    Memo = 'M',
    Numeric = 'N',
    TimeStamp = 'T',
};

struct FieldTypeInfo {
    FieldType type;
    char letter;
    const char* name;     // the type name of a field definition ("Char", "Numeric", ...)
    const char* sqlType;  // the declared SQL type of the embedded engine; it carries the column's affinity
    int keyWidth;         // width of the field's segment in a key text; 0: the field's length
    int fixedLength;      // length a declaration without one gets; 0: none
};

// The descriptor of a type.
const FieldTypeInfo& Describe(FieldType type);
// The type of a letter (either case) or of a definition's type name (any case); none when unknown.
std::optional<FieldType> FieldTypeOfLetter(char letter);
std::optional<FieldType> FieldTypeNamed(const std::string& name);
std::optional<FieldType> FieldTypeOfSqlType(const std::string& sqlType);

}  // namespace kv
