/*
 * Wraps one SQLite connection for the expression tests: it opens a database file, registers the
 * expression functions on it, runs plain SQL, and runs a compiled filter's SQL fragment as a WHERE
 * clause, returning the row ids it selects. ReadRows reads every row back as ExprValue records
 * typed by a schema, so a test can evaluate the same expression in memory and compare the two
 * answers. SameValue, ValueText and ColumnText compare and print one value against one result
 * column of a stepped statement. The connection lives from the constructor to the destructor, and
 * copying is deleted so only one object ever closes it.
 */
#pragma once
// A real SQLite file for the expression tests: a table of typed columns, queried through
// compiled filters, with the expression functions registered.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "data/Expression.h"
#include "data/SqliteFunctions.h"

namespace kv::test {

class SqliteTestDb {
public:
    explicit SqliteTestDb(const std::string& path) {
        // Either failure throws std::runtime_error, so a constructed object always has the
        // expression functions available to its queries.
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
        if (RegisterExpressionFunctions(db_) != SQLITE_OK) throw std::runtime_error("cannot register functions");
    }
    // sqlite3_close on a null handle is a harmless no-op in SQLite.
    ~SqliteTestDb() { sqlite3_close(db_); }
    SqliteTestDb(const SqliteTestDb&) = delete;
    SqliteTestDb& operator=(const SqliteTestDb&) = delete;

    sqlite3* Handle() const { return db_; }

    void Exec(const std::string& sql) {
        char* error = nullptr;
        // sqlite3_exec runs every statement in `sql` in turn and stops at the first error.
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // The message SQLite allocated is copied before sqlite3_free releases it; "?" stands
            // in when SQLite gave none.
            const std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(message + " in " + sql);
        }
    }

    // Prepares `select` + the fragment's SQL and binds its parameters; returns the SQLite code.
    int Prepare(const std::string& head, const SqlFragment& f, sqlite3_stmt** stmt, const std::string& tail = "") {
        const std::string sql = head + f.sql + tail;
        // The length is passed explicitly, so SQLite does not need to scan for a terminator.
        const int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), stmt, nullptr);
        // On failure no parameter is bound, and the caller reads the reason from sqlite3_errmsg.
        if (rc != SQLITE_OK) return rc;
        for (size_t i = 0; i < f.params.size(); ++i) {
            // SQLite parameters are 1-based, so params[0] binds to ?1 and params[2] to ?3.
            const int at = static_cast<int>(i + 1);
            // Doubles and strings are bound by their type, and any other alternative is bound as
            // NULL; SQLITE_TRANSIENT makes SQLite copy the text, so the fragment may go away
            // before the statement runs.
            if (const auto* d = std::get_if<double>(&f.params[i])) sqlite3_bind_double(*stmt, at, *d);
            else if (const auto* s = std::get_if<std::string>(&f.params[i]))
                sqlite3_bind_text(*stmt, at, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
            else sqlite3_bind_null(*stmt, at);
        }
        return SQLITE_OK;
    }

    // The row ids the filter selects in `table`.
    std::set<long long> Select(const std::string& table, const Expression& filter) {
        sqlite3_stmt* stmt = nullptr;
        // The table name is wrapped in double quotes so SQLite reads it as an identifier.
        const int rc = Prepare("SELECT rowid FROM \"" + table + "\" WHERE ", filter.ToSql(), &stmt);
        // ToSql() is called a second time only to put the failing SQL into the message.
        if (rc != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_) + std::string(" in ") + filter.ToSql().sql);
        // A set keeps the ids sorted and unique, so two queries compare equal whatever order
        // SQLite returns the rows in.
        std::set<long long> ids;
        while (sqlite3_step(stmt) == SQLITE_ROW) ids.insert(sqlite3_column_int64(stmt, 0));
        sqlite3_finalize(stmt);
        return ids;
    }

private:
    sqlite3* db_ = nullptr;
};

// A record of a test table read back as expression values.
class RowRecord : public ExprRecord {
public:
    std::vector<ExprValue> values;
    // at() throws std::out_of_range for a field past the values read.
    ExprValue FieldValue(size_t field) const override { return values.at(field); }
};

// True when `a` is the value in `column` of the statement's current row (numbers within a relative 1e-9).
inline bool SameValue(const ExprValue& a, sqlite3_stmt* stmt, int column) {
    // A NULL column matches only a null value, and a null value matches only a NULL column.
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return a.null;
    if (a.null) return false;
    switch (a.type) {
        case ExprType::Logical: return a.logical == (sqlite3_column_int(stmt, column) != 0);
        case ExprType::Number: {
            const double b = sqlite3_column_double(stmt, column);
            // The tolerance is relative to |b| but never below 1e-9 absolute: for b = 1000 it is
            // 1e-6, and for b = 0.001 it is 1e-9.
            return a.number == b || std::fabs(a.number - b) <= 1e-9 * std::max(1.0, std::fabs(b));
        }
        default: {
            // Text and Date both compare as bytes, with the length taken from
            // sqlite3_column_bytes.
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            return a.text == std::string(t, static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
        }
    }
}

// An expression value and a column value as a failure message shows them.
inline std::string ValueText(const ExprValue& v) {
    if (v.null) return "NULL";
    // std::to_string prints six decimals, so 2.5 shows as 2.500000.
    if (v.type == ExprType::Number) return std::to_string(v.number);
    if (v.type == ExprType::Logical) return v.logical ? "true" : "false";
    // Text is quoted so that an empty string cannot be confused with NULL.
    return "\"" + v.text + "\"";
}
inline std::string ColumnText(sqlite3_stmt* stmt, int column) {
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return "NULL";
    return reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
}

// Every row of `table` (columns in schema order) with its row id.
inline std::vector<std::pair<long long, RowRecord>> ReadRows(SqliteTestDb& db, const std::string& table,
                                                              const ExprSchema& schema) {
    std::string columns;
    // Each column is added with a leading ", " and in double quotes, so schema field i becomes
    // result column i + 1 after rowid.
    for (const ExprField& f : schema) columns += ", \"" + f.name + "\"";
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db.Handle(), ("SELECT rowid" + columns + " FROM \"" + table + "\"").c_str(), -1, &stmt, nullptr);
    std::vector<std::pair<long long, RowRecord>> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        RowRecord r;
        for (size_t i = 0; i < schema.size(); ++i) {
            const int col = static_cast<int>(i + 1);
            if (sqlite3_column_type(stmt, col) == SQLITE_NULL) {
                r.values.push_back(ExprValue::Null(schema[i].type));
                continue;
            }
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
            // The text is read for every non-null column; a null pointer gives an empty string.
            const std::string s = text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, col))) : "";
            // The ExprValue type comes from the schema, not from SQLite's storage class of the
            // cell.
            switch (schema[i].type) {
                case ExprType::Logical: r.values.push_back(ExprValue::OfLogical(sqlite3_column_int(stmt, col) != 0)); break;
                case ExprType::Number: r.values.push_back(ExprValue::OfNumber(sqlite3_column_double(stmt, col))); break;
                case ExprType::Text: r.values.push_back(ExprValue::OfText(s)); break;
                case ExprType::Date: r.values.push_back(ExprValue::OfDate(s)); break;
            }
        }
        // Column 0 is the rowid selected ahead of the schema columns.
        rows.emplace_back(sqlite3_column_int64(stmt, 0), std::move(r));
    }
    sqlite3_finalize(stmt);
    return rows;
}

}  // namespace kv::test
