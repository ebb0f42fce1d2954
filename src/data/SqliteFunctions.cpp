/*
 * Bridges SQLite's scalar-function interface to the expression functions. Each callback converts
 * its SQLite arguments into ExprValues of the types its function expects, calls the matching
 * exprfn routine and hands the result back. RegisterExpressionFunctions installs the callbacks on
 * one connection from a table of names, argument counts and determinism, so that one callback such
 * as Substr or Str serves several arities and gets a missing trailing argument as nullptr.
 */
#include "data/SqliteFunctions.h"

#include <sqlite3.h>

#include "data/Expression.h"

namespace kv {

namespace {

// A SQL NULL stays null but keeps the requested type. A number is read through SQLite's conversion
// to double, so the text '12' arrives as 12. Anything else is read as text, with its length taken
// from sqlite3_value_bytes after the text call so that embedded zero bytes are kept.
ExprValue FromSqlite(sqlite3_value* v, ExprType type) {
    if (sqlite3_value_type(v) == SQLITE_NULL) return ExprValue::Null(type);
    if (type == ExprType::Number) return ExprValue::OfNumber(sqlite3_value_double(v));
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    std::string s(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(v)));
    return type == ExprType::Date ? ExprValue::OfDate(std::move(s)) : ExprValue::OfText(std::move(s));
}

void ToSqlite(sqlite3_context* context, const ExprValue& v) {
    // Logical results go back as the integer 1 or 0. Dates and text go back as text that SQLite
    // copies, since v may be a temporary that ends with the call.
    if (v.null) return sqlite3_result_null(context);
    switch (v.type) {
        case ExprType::Number: return sqlite3_result_double(context, v.number);
        case ExprType::Logical: return sqlite3_result_int(context, v.logical ? 1 : 0);
        default: return sqlite3_result_text(context, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
    }
}

// Argument i as the given type, or nullptr when the call has fewer arguments.
struct Args {
    int count;
    sqlite3_value** values;
    std::vector<ExprValue> held;
    // The reserve keeps held from reallocating while At adds at most n values, so pointers
    // returned by earlier At calls stay valid as later ones are taken.
    Args(int n, sqlite3_value** v) : count(n), values(v) { held.reserve(static_cast<size_t>(n)); }
    const ExprValue* At(int i, ExprType type) {
        if (i >= count) return nullptr;
        held.push_back(FromSqlite(values[i], type));
        return &held.back();
    }
};

void Left(sqlite3_context* c, int n, sqlite3_value** v) {
    Args a(n, v);
    ToSqlite(c, exprfn::Left(*a.At(0, ExprType::Text), *a.At(1, ExprType::Number)));
}
void Right(sqlite3_context* c, int n, sqlite3_value** v) {
    Args a(n, v);
    ToSqlite(c, exprfn::Right(*a.At(0, ExprType::Text), *a.At(1, ExprType::Number)));
}
void Substr(sqlite3_context* c, int n, sqlite3_value** v) {
    Args a(n, v);
    const ExprValue* s = a.At(0, ExprType::Text);
    const ExprValue* start = a.At(1, ExprType::Number);
    ToSqlite(c, exprfn::Substr(*s, *start, a.At(2, ExprType::Number)));
}
void Minus(sqlite3_context* c, int n, sqlite3_value** v) {
    Args a(n, v);
    const ExprValue* left = a.At(0, ExprType::Text);
    ToSqlite(c, exprfn::TextMinus(*left, *a.At(1, ExprType::Text)));
}
void Val(sqlite3_context* c, int n, sqlite3_value** v) {
    Args a(n, v);
    ToSqlite(c, exprfn::Val(*a.At(0, ExprType::Text)));
}
void Str(sqlite3_context* c, int n, sqlite3_value** v) {
    Args a(n, v);
    const ExprValue* number = a.At(0, ExprType::Number);
    const ExprValue* length = a.At(1, ExprType::Number);
    ToSqlite(c, exprfn::Str(*number, length, a.At(2, ExprType::Number)));
}
void Dtos(sqlite3_context* c, int n, sqlite3_value** v) {
    Args a(n, v);
    ToSqlite(c, exprfn::Dtos(*a.At(0, ExprType::Date)));
}
void Ctod(sqlite3_context* c, int n, sqlite3_value** v) {
    Args a(n, v);
    ToSqlite(c, exprfn::Ctod(*a.At(0, ExprType::Text)));
}

}  // namespace

int RegisterExpressionFunctions(sqlite3* db) {
    struct Entry {
        const char* name;
        int args;
        void (*function)(sqlite3_context*, int, sqlite3_value**);
        bool deterministic;
    };
    static constexpr Entry kEntries[] = {
        {"kv_left", 2, Left, true},   {"kv_right", 2, Right, true}, {"kv_substr", 2, Substr, true},
        {"kv_substr", 3, Substr, true}, {"kv_val", 1, Val, true},   {"kv_str", 1, Str, true},
        {"kv_str", 2, Str, true},     {"kv_str", 3, Str, true},     {"kv_dtos", 1, Dtos, true},
        {"kv_minus", 2, Minus, true},
        // Two-digit years are read against the current year.
        {"kv_ctod", 1, Ctod, false},
    };
    for (const Entry& e : kEntries) {
        // Only deterministic functions may appear in index expressions or be folded by SQLite, so
        // kv_ctod is registered without the flag because its answer can change with the date.
        const int flags = SQLITE_UTF8 | SQLITE_INNOCUOUS | (e.deterministic ? SQLITE_DETERMINISTIC : 0);
        const int rc = sqlite3_create_function_v2(db, e.name, e.args, flags, nullptr, e.function, nullptr, nullptr, nullptr);
        // Registration stops at the first failure, and the functions registered before it stay on
        // the connection.
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

}  // namespace kv
