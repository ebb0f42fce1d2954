/*
 * Puts values into the stored form of their field, tells whether a row shows under the deleted
 * setting and a filter, turns an index expression into field positions, and names a filter index
 * with its column list.
 */
#include "data/EngineValues.h"

#include <algorithm>
#include <cmath>

#include "data/AdsError.h"
#include "data/CharacterField.h"
#include "util/StrUtil.h"

namespace kv {

EngineValue NormalizeValue(const EngineValue& v, const FieldDesc& f) {
    // A null stays null, except in a character field, where it becomes an empty string.
    if (IsNull(v)) return f.Type() == FieldType::Char ? EngineValue{std::string()} : v;
    switch (f.Type()) {
        case FieldType::Char: {
            // A value other than text counts as empty; the text is cut to the field's length and
            // trailing blanks go, so "AB  " is stored as "AB".
            std::string s = std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "";
            if (f.length > 0) s = CutToFieldLength(std::move(s), static_cast<size_t>(f.length));
            return TrimTrailingBlanks(std::move(s));
        }
        case FieldType::Numeric:
        case FieldType::Double: {
            double x = std::holds_alternative<double>(v)      ? std::get<double>(v)
                       : std::holds_alternative<long long>(v) ? static_cast<double>(std::get<long long>(v))
                                                              : 0.0;
            if (f.Type() == FieldType::Numeric) {
                // A number too large to hold a fraction at this scale is kept as it is (scaling
                // it could overflow to infinity).
                const double scale = std::pow(10.0, f.decimals);
                // With 2 decimals, 3.14159 scales to 314.159, rounds to 314 and gives back 3.14;
                // 9007199254740992 is 2^53, below which a double holds every whole number exactly.
                if (const double scaled = x * scale; std::fabs(scaled) < 9007199254740992.0) x = std::round(scaled) / scale;
            }
            return x;
        }
        case FieldType::Logical:
        case FieldType::Integer:
        case FieldType::AutoInc: {
            // A real is truncated toward zero (2.9 gives 2, -2.9 gives -2), any other value gives
            // 0, and a logical keeps only 0 or 1.
            long long n = std::holds_alternative<long long>(v) ? std::get<long long>(v)
                          : std::holds_alternative<double>(v)  ? static_cast<long long>(std::get<double>(v))
                                                               : 0;
            if (f.Type() == FieldType::Logical) n = n != 0;
            return n;
        }
        default:
            return v;
    }
}

bool RowShown(const std::vector<EngineValue>& values, const std::vector<FieldDesc>& fields, bool deleted, bool showDeleted,
              const std::optional<Expression>& filter) {
    return (showDeleted || !deleted) && (!filter || filter->Matches(ValuesRecord(values, fields)));
}

std::vector<std::string> SplitIndexExpression(const std::string& expression) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Runs while start reaches the end too, so a last part after the final ";" is read; parts are
    // trimmed and empty ones dropped, so "NAME; DATE;" gives NAME and DATE.
    while (start <= expression.size()) {
        const size_t end = std::min(expression.find(';', start), expression.size());
        const std::string part = Trim(expression.substr(start, end - start));
        if (!part.empty()) parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

std::vector<size_t> DeclaredIndexFields(const IndexDesc& index, const std::vector<FieldDesc>& fields) {
    // Raises kExpressionError for any index condition, unknown field, or memo or binary field; the
    // positions come back in key order, and an empty expression gives none.
    const auto refuse = [](const std::string& message) { throw EADSDatabaseError(ads::kExpressionError, message); };
    if (!Trim(index.condition).empty()) refuse("Index conditions are not supported: " + index.name);
    std::vector<size_t> keys;
    for (const std::string& part : SplitIndexExpression(index.expression)) {
        const auto f = std::find_if(fields.begin(), fields.end(), [&](const FieldDesc& d) { return SameText(d.name, part); });
        if (f == fields.end()) refuse("Index " + index.name + " names an unknown field: " + part);
        if (f->Type() == FieldType::Memo || f->Type() == FieldType::Binary)
            refuse("Index " + index.name + " cannot hold memo or binary field " + part);
        keys.push_back(static_cast<size_t>(f - fields.begin()));
    }
    return keys;
}

FilterIndexPlan PlanFilterIndex(const std::vector<FixedField>& fixed, const std::vector<size_t>& order,
                                const std::vector<FieldDesc>& fields,
                                const std::function<std::string(const FieldDesc&)>& orderColumn) {
    std::string fixedNames, orderNames, columns;
    // Fixed fields come first, then the order fields not already fixed: with STATUS fixed and
    // order STATUS, DATE, the name is STATUS__DATE and the columns are the fixed column followed
    // by DATE's order column.
    for (const FixedField& f : fixed) {
        fixedNames += (fixedNames.empty() ? "" : "_") + fields[f.field].name;
        columns += (columns.empty() ? "" : ", ") + f.column;
    }
    for (size_t field : order) {
        if (std::any_of(fixed.begin(), fixed.end(), [&](const FixedField& f) { return f.field == field; })) continue;
        orderNames += (orderNames.empty() ? "" : "_") + fields[field].name;
        columns += ", " + orderColumn(fields[field]);
    }
    return {fixedNames + "__" + orderNames, columns};
}

}  // namespace kv
