#pragma once
// What every engine shares about values and index expressions: the stored form of a value for
// its field, a row of values seen as an expression record, and the fields an index names.
#include <optional>
#include <string>
#include <vector>

#include "data/Engine.h"

namespace kv {

// The stored form of a value for its field: character fields right-trimmed, cut to their
// length (at a character boundary) and never null; numerics rounded to their decimals; logicals 0 or 1.
EngineValue NormalizeValue(const EngineValue& value, const FieldDesc& field);

inline bool IsNull(const EngineValue& v) { return std::holds_alternative<std::monostate>(v); }

// A row of stored values read by an expression.
class ValuesRecord : public ExprRecord {
public:
    ValuesRecord(const std::vector<EngineValue>& values, const std::vector<FieldDesc>& fields) : values_(values), fields_(fields) {}
    ExprValue FieldValue(size_t field) const override { return ToExprValue(values_[field], fields_[field]); }

private:
    const std::vector<EngineValue>& values_;
    const std::vector<FieldDesc>& fields_;
};

// Whether a row read by its record number is one a cursor shows: not marked deleted (unless
// deleted records are shown) and passing the filter, which another writer may have moved it out of.
bool RowShown(const std::vector<EngineValue>& values, const std::vector<FieldDesc>& fields, bool deleted, bool showDeleted,
              const std::optional<Expression>& filter);

// The field names of an index expression ("SITE;DEVCODE"), trimmed, empty parts dropped.
std::vector<std::string> SplitIndexExpression(const std::string& expression);

}  // namespace kv
