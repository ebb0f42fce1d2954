#pragma once
// The expression language of the tables: filters ("((INACTIVE=.F.) OR (INACTIVE=NULL)) AND
// (SERVERNAME=\"X\")"), record expressions and index expressions, in the xBase style the system
// has always used. One parse gives a typed tree that can be compiled to SQL (so the database
// filters and can use its indexes) or evaluated on one record in C++; the two agree.
// docs/expressions.md describes the language.
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "util/Exceptions.h"

namespace kv {

// A text that is not a valid expression; the message names the position (1-based) and what
// was expected there.
class EExpressionError : public Exception {
public:
    EExpressionError(const std::string& message, size_t position)
        : Exception(message), position_(position) {}
    size_t Position() const { return position_; }

private:
    size_t position_;
};

enum class ExprType { Logical, Text, Number, Date };

const char* ExprTypeName(ExprType type);

// One value of an expression. Dates are ISO texts "YYYY-MM-DD". A null value has no content.
struct ExprValue {
    ExprType type = ExprType::Logical;
    bool null = true;
    bool logical = false;
    double number = 0;
    std::string text;

    static ExprValue Null(ExprType type) { return ExprValue{type, true, false, 0, {}}; }
    static ExprValue OfLogical(bool b) { return ExprValue{ExprType::Logical, false, b, 0, {}}; }
    static ExprValue OfNumber(double n) { return ExprValue{ExprType::Number, false, false, n, {}}; }
    static ExprValue OfText(std::string s) { return ExprValue{ExprType::Text, false, false, 0, std::move(s)}; }
    static ExprValue OfDate(std::string iso) { return ExprValue{ExprType::Date, false, false, 0, std::move(iso)}; }
    bool IsTrue() const { return type == ExprType::Logical && !null && logical; }
};

// The fields an expression may name, in the table's order.
struct ExprField {
    std::string name;
    ExprType type;
};
using ExprSchema = std::vector<ExprField>;

// The record an expression is evaluated on: the value of each field by its schema position.
class ExprRecord {
public:
    virtual ~ExprRecord() = default;
    virtual ExprValue FieldValue(size_t field) const = 0;
};

// A parameter of compiled SQL: null, a number or a text.
using SqlParam = std::variant<std::monostate, double, std::string>;

// The SQL the expression is compiled to: SQLite's, or PostgreSQL's for the server engine's
// tables (docs/storage.md: logicals int2, numbers float8 or int8, dates and texts text).
enum class SqlDialect { Sqlite, Postgres };

// SQL text with placeholders ("?" for SQLite, "$1", "$2"... each with its type for PostgreSQL)
// and their values in order. Column names are quoted schema names; no value of the expression is
// ever part of the text.
struct SqlFragment {
    std::string sql;
    std::vector<SqlParam> params;
};

// A field an expression fixes to a value: its index, and the SQL of an index column on it.
struct FixedField {
    size_t field;
    std::string column;
};

struct ExprNode;

class Expression {
public:
    // Parses `text` over `schema`; raises EExpressionError.
    static Expression Parse(const std::string& text, const ExprSchema& schema);
    // As Parse, and the result must be logical.
    static Expression ParseFilter(const std::string& text, const ExprSchema& schema);

    ExprType Type() const;
    ExprValue Evaluate(const ExprRecord& record) const;
    // True when the expression is logical and true on the record (null is not true).
    bool Matches(const ExprRecord& record) const;
    // SQL for SQLite; the functions it calls beyond SQLite's own are registered by
    // RegisterExpressionFunctions (SqliteFunctions.h). Raises EExpressionError for an expression
    // of more than 10,000 terms or 1,000,000 bytes of SQL, which SQLite would take too long to
    // plan, or when memory runs out; evaluate those in C++. For PostgreSQL it also raises for
    // LEFT, RIGHT, SUBSTR (byte cuts the server cannot hold inside a UTF-8 character), STR (xBase
    // rounding and layout) and CTOD of a value read from the record (its date reading rules).
    SqlFragment ToSql(SqlDialect dialect = SqlDialect::Sqlite) const;
    // Indexes of the fields the expression reads.
    std::vector<size_t> FieldsUsed() const;
    // The fields a matching record must hold equal to a constant (FIELD = value, alone or as a
    // term of the top-level AND), each with the index column that serves ToSql(dialect)'s
    // comparison of it.
    std::vector<FixedField> FixedFields(SqlDialect dialect = SqlDialect::Sqlite) const;

private:
    explicit Expression(std::shared_ptr<const ExprNode> root) : root_(std::move(root)) {}
    std::shared_ptr<const ExprNode> root_;
};

// The built-in functions both paths share (SQL calls them as kv_<name>).
namespace exprfn {
// Text "-": the first text without its trailing blanks, the second, then those blanks.
ExprValue TextMinus(const ExprValue& a, const ExprValue& b);
ExprValue Left(const ExprValue& s, const ExprValue& n);
ExprValue Right(const ExprValue& s, const ExprValue& n);
ExprValue Substr(const ExprValue& s, const ExprValue& start, const ExprValue* length);
ExprValue Val(const ExprValue& s);
ExprValue Str(const ExprValue& n, const ExprValue* length, const ExprValue* decimals);
ExprValue Dtos(const ExprValue& d);
ExprValue Ctod(const ExprValue& s);
}  // namespace exprfn

}  // namespace kv
