#pragma once
// What every engine shares about values and index expressions: the stored form of a value for
// its field, a row of values seen as an expression record, and the fields an index names.
#include <functional>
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

// The indexes an engine keeps beside the declared ones are named with this prefix, which no
// declared index carries (declared names are upper case).
constexpr const char* kEngineIndexPrefix = "kv_";
// Those it keeps for filters; a table holds at most this many of them.
constexpr const char* kFilterIndexPrefix = "kv_filter_";
constexpr int kMaxFilterIndexes = 4;

// The index an engine keeps for a filter that fixes fields: the fixed fields' columns, then the
// current order's other fields as `orderColumn` writes them, so the filtered rows are read in
// order. Named after the fields: "FIXED1_FIXED2__ORDER1_ORDER2".
struct FilterIndexPlan {
    std::string name;
    std::string columns;
};
FilterIndexPlan PlanFilterIndex(const std::vector<FixedField>& fixed, const std::vector<size_t>& order,
                                const std::vector<FieldDesc>& fields,
                                const std::function<std::string(const FieldDesc&)>& orderColumn);

// The field names of an index expression ("SITE;DEVCODE"), trimmed, empty parts dropped.
std::vector<std::string> SplitIndexExpression(const std::string& expression);

// The positions in `fields` of a declared index's key fields, in key order. Raises
// EADSDatabaseError (kExpressionError) for what no engine indexes: a condition, a part that
// names no field, a memo or binary field.
std::vector<size_t> DeclaredIndexFields(const IndexDesc& index, const std::vector<FieldDesc>& fields);

}  // namespace kv
