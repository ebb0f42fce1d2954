// The expression language on any text: parsing never fails otherwise than with an expression error,
// and a parsed expression can be evaluated on every record and compiled to SQL whose placeholders
// match its parameters.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "ExpressionRows.h"
#include "FuzzCheck.h"

using namespace kv;

namespace {

const auto& Rows() {
    static const auto rows = [] {
        auto db = fuzz::ExpressionTable();
        return test::ReadRows(*db, "T", fuzz::kSchema);
    }();
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::optional<Expression> parsed;
    try {
        parsed = Expression::Parse(text, fuzz::kSchema);
    } catch (const EExpressionError& e) {
        fuzz::Require(e.Position() >= 1, "an expression error names a position from 1");
        return 0;
    }
    for (const size_t field : parsed->FieldsUsed()) fuzz::Require(field < fuzz::kSchema.size(), "a field used is in the schema");
    for (const auto& [id, record] : Rows()) {
        const ExprValue value = parsed->Evaluate(record);
        fuzz::Require(value.type == parsed->Type(), "a value has the expression's type");
    }
    try {
        const SqlFragment sql = parsed->ToSql();
        const auto placeholders = static_cast<size_t>(std::count(sql.sql.begin(), sql.sql.end(), '?'));
        fuzz::Require(placeholders == sql.params.size(), "each placeholder has its parameter: " + sql.sql);
    } catch (const EExpressionError&) {
        // Too long for the database: evaluated in C++ instead.
    }
    return 0;
}
