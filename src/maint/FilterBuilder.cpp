#include "maint/FilterBuilder.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "util/StrUtil.h"

namespace kv {

namespace {

struct OpInfo {
    FilterOp op;
    const char* caption;
    const char* relop;  // for the comparisons; null for the others
};

constexpr OpInfo kOps[] = {
    {FilterOp::Equal, "=", "="},
    {FilterOp::NotEqual, "<>", "<>"},
    {FilterOp::Less, "<", "<"},
    {FilterOp::LessOrEqual, "<=", "<="},
    {FilterOp::Greater, ">", ">"},
    {FilterOp::GreaterOrEqual, ">=", ">="},
    {FilterOp::Contains, "contains", nullptr},
    {FilterOp::StartsWith, "starts with", nullptr},
    {FilterOp::IsEmpty, "is empty", nullptr},
    {FilterOp::IsNotEmpty, "is not empty", nullptr},
    {FilterOp::IsNull, "is null", nullptr},
    {FilterOp::IsNotNull, "is not null", nullptr},
    {FilterOp::IsTrue, "is true", nullptr},
    {FilterOp::IsFalse, "is false", nullptr},
    {FilterOp::IsNotTrue, "is not true", nullptr},
};

const OpInfo& Info(FilterOp op) {
    return *std::find_if(std::begin(kOps), std::end(kOps), [op](const OpInfo& i) { return i.op == op; });
}

// A text literal that reads back as exactly `value`: inside double quotes only a quote and a
// backslash are special, and both are escaped.
std::string TextLiteral(const std::string& value) {
    std::string literal = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') literal += '\\';
        literal += c;
    }
    return literal + "\"";
}

std::string ValueLiteral(ExprType type, const std::string& field, const std::string& value) {
    const std::string v = Trim(value);
    switch (type) {
        case ExprType::Number: {
            // The language's numbers are decimal without exponent; a sign is its unary operator.
            static const std::regex kNumber(R"([+-]?(\d+(\.\d*)?|\.\d+))");
            if (!std::regex_match(v, kNumber)) throw Exception(field + " needs a number, not \"" + value + "\"");
            return v.back() == '.' ? v.substr(0, v.size() - 1) : v;
        }
        case ExprType::Date:
            // A text compared with a date is read month first; one that is no real date would
            // match nothing, so it is refused here.
            static const std::regex kDate(R"(\d{1,2}/\d{1,2}/\d{2}(\d{2})?)");
            if (!std::regex_match(v, kDate) || exprfn::Ctod(ExprValue::OfText(v)).null)
                throw Exception(field + " needs a date as MM/DD/YYYY, not \"" + value + "\"");
            return TextLiteral(v);
        default: return TextLiteral(value);
    }
}

}  // namespace

const char* FilterOpCaption(FilterOp op) { return Info(op).caption; }

const std::vector<FilterOp>& FilterOpsFor(ExprType type) {
    using enum FilterOp;
    static const std::vector<FilterOp> kText{Equal,       NotEqual, Contains,       StartsWith, Less,
                                             LessOrEqual, Greater,  GreaterOrEqual, IsEmpty,    IsNotEmpty};
    static const std::vector<FilterOp> kOrdered{Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, IsNull, IsNotNull};
    static const std::vector<FilterOp> kLogical{IsTrue, IsFalse, IsNotTrue, IsNull};
    switch (type) {
        case ExprType::Text: return kText;
        case ExprType::Logical: return kLogical;
        default: return kOrdered;
    }
}

bool FilterOpTakesValue(FilterOp op) { return Info(op).relop || op == FilterOp::Contains || op == FilterOp::StartsWith; }

std::string FilterConditionText(const FilterCondition& condition, const ExprSchema& schema) {
    const auto field =
        std::find_if(schema.begin(), schema.end(), [&](const ExprField& f) { return SameText(f.name, condition.field); });
    if (field == schema.end()) throw Exception("The table has no field \"" + condition.field + "\"");
    const std::vector<FilterOp>& fitting = FilterOpsFor(field->type);
    if (std::find(fitting.begin(), fitting.end(), condition.op) == fitting.end())
        throw Exception(std::string("\"") + FilterOpCaption(condition.op) + "\" does not apply to " + field->name);
    const std::string& name = field->name;
    // An empty part is in every text, so these would keep every record.
    if ((condition.op == FilterOp::Contains || condition.op == FilterOp::StartsWith) && condition.value.empty())
        throw Exception(std::string("\"") + FilterOpCaption(condition.op) + "\" needs a value");
    switch (condition.op) {
        case FilterOp::Contains: return TextLiteral(condition.value) + " $ " + name;
        // LEFT counts bytes, as the literal's length does.
        case FilterOp::StartsWith:
            return "LEFT(" + name + ", " + std::to_string(condition.value.size()) + ") = " + TextLiteral(condition.value);
        case FilterOp::IsEmpty: return "EMPTY(" + name + ")";
        case FilterOp::IsNotEmpty: return "NOT EMPTY(" + name + ")";
        case FilterOp::IsNull: return name + " = NULL";
        case FilterOp::IsNotNull: return name + " <> NULL";
        case FilterOp::IsTrue: return name + " = .T.";
        case FilterOp::IsFalse: return name + " = .F.";
        // A logical never set is neither true nor false, so "not true" names both.
        case FilterOp::IsNotTrue: return "(" + name + " = .F.) OR (" + name + " = NULL)";
        default: return name + " " + Info(condition.op).relop + " " + ValueLiteral(field->type, name, condition.value);
    }
}

std::string JoinFilter(const std::string& existing, FilterJoin join, const std::string& term) {
    if (Trim(existing).empty()) return term;
    return "(" + Trim(existing) + (join == FilterJoin::And ? ") AND (" : ") OR (") + term + ")";
}

std::optional<FilterError> CheckFilter(const std::string& text, const ExprSchema& schema) {
    if (Trim(text).empty()) return std::nullopt;
    try {
        Expression::ParseFilter(text, schema);
        return std::nullopt;
    } catch (const EExpressionError& e) {
        // The token at the position: a quoted text whole, a name or number, else one character.
        const size_t at = std::min(e.Position() > 0 ? e.Position() - 1 : 0, text.size());
        size_t end = at;
        const auto word = [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == '.' || c >= 0x80; };
        if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
            const size_t close = text.find(text[at], at + 1);
            end = close == std::string::npos ? text.size() : close + 1;
        } else {
            while (end < text.size() && word(static_cast<unsigned char>(text[end]))) ++end;
            if (end == at && at < text.size()) ++end;
        }
        return FilterError{e.what(), at, end - at};
    }
}

}  // namespace kv
