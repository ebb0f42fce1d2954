#pragma once
// What the filter builder decides, without widgets: a condition on one field (an operator that
// fits the field's type and a value) becomes a term of the expression language, terms are joined
// with AND/OR, and a filter text is checked against the table's fields before the table gets it.
// Values are always literals: a text is quoted with every quote and backslash escaped, a number
// or a date is refused unless it is one, so nothing typed as a value changes the expression.
#include <optional>
#include <string>
#include <vector>

#include "data/Expression.h"

namespace kv {

enum class FilterOp {
    // Comparisons with a value
    Equal,
    NotEqual,
    Less,
    LessOrEqual,
    Greater,
    GreaterOrEqual,
    // Texts only
    Contains,
    StartsWith,
    IsEmpty,
    IsNotEmpty,
    // Numbers and dates
    IsNull,
    IsNotNull,
    // Logicals ("not true": false or never set)
    IsTrue,
    IsFalse,
    IsNotTrue,
};

enum class FilterJoin { And, Or };

// The operator as the builder lists it ("=", "contains", "is not true"...).
const char* FilterOpCaption(FilterOp op);
// The operators that fit a field of `type`, in the order the builder lists them.
const std::vector<FilterOp>& FilterOpsFor(ExprType type);
// Whether the operator compares with a value (the others stand alone: "is empty").
bool FilterOpTakesValue(FilterOp op);

struct FilterCondition {
    std::string field;
    FilterOp op = FilterOp::Equal;
    std::string value;
};

// The condition as an expression: QTY > 2, or "O\"B" $ NAME for NAME contains O"B. Raises
// Exception for a field `schema` lacks, an operator that does not fit it, an empty part to look
// for, or a value that is not a number or a date where the field needs one.
std::string FilterConditionText(const FilterCondition& condition, const ExprSchema& schema);

// `existing` joined with `term`; each side is bracketed so the result reads the way it was built,
// whatever `existing` holds. A blank `existing` gives `term` alone.
std::string JoinFilter(const std::string& existing, FilterJoin join, const std::string& term);

// Where a filter text is wrong: the parser's message ("Expression error at position 7: ...") and
// the wrong token, as 0-based byte offset and length in the text (length 0 at its end).
struct FilterError {
    std::string message;
    size_t offset = 0;
    size_t length = 0;
};

// None when `text` is a filter the table can use over `schema`, or is blank (no filter).
std::optional<FilterError> CheckFilter(const std::string& text, const ExprSchema& schema);

}  // namespace kv
