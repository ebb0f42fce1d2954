// The differential property: where an expression compiles to SQL that SQLite prepares, SQLite's
// value on each record is the C++ evaluator's, and a logical expression selects the same records.
// SQL that SQLite refuses only for its size or depth is evaluated in C++ by the table layer.
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "ExpressionRows.h"
#include "FuzzCheck.h"

using namespace kv;

namespace {

struct Table {
    std::unique_ptr<test::SqliteTestDb> db = fuzz::ExpressionTable();
    std::vector<std::pair<long long, test::RowRecord>> rows = test::ReadRows(*db, "T", fuzz::kSchema);
};

Table& TheTable() {
    static Table table;
    return table;
}

// SQLite's limits on a statement's nesting and size: those expressions run in C++.
bool OnlyTooBig(const std::string& error) {
    static const char* const limits[] = {"parser stack overflow", "Expression tree is too large", "too many",
                                         "string or blob too big", "statement too long"};
    for (const char* limit : limits) {
        if (error.find(limit) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Table& table = TheTable();
    std::optional<Expression> parsed;
    SqlFragment sql;
    try {
        parsed = Expression::Parse(text, fuzz::kSchema);
        sql = parsed->ToSql();
    } catch (const EExpressionError&) {
        return 0;
    }
    sqlite3_stmt* stmt = nullptr;
    if (table.db->Prepare("SELECT rowid, ", sql, &stmt, " FROM T ORDER BY rowid") != SQLITE_OK) {
        const std::string error = sqlite3_errmsg(table.db->Handle());
        fuzz::Require(OnlyTooBig(error), "SQLite refuses the SQL: " + error + "\n" + sql.sql);
        return 0;
    }
    size_t row = 0;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto& [id, record] = table.rows.at(row++);
        const ExprValue value = parsed->Evaluate(record);
        fuzz::Require(test::SameValue(value, stmt, 1), "row " + std::to_string(id) + ": C++ gives " +
                                                            test::ValueText(value) + ", SQL gives " +
                                                            test::ColumnText(stmt, 1) + "\nSQL: " + sql.sql);
    }
    const std::string error = sqlite3_errmsg(table.db->Handle());
    sqlite3_finalize(stmt);
    fuzz::Require(rc == SQLITE_DONE, "SQLite fails on a record: " + error + "\nSQL: " + sql.sql);
    fuzz::Require(row == table.rows.size(), "SQLite reads every record");
    if (parsed->Type() == ExprType::Logical) {
        std::set<long long> evaluated;
        for (const auto& [id, record] : table.rows) {
            if (parsed->Matches(record)) evaluated.insert(id);
        }
        std::set<long long> selected;
        try {
            selected = table.db->Select("T", *parsed);
        } catch (const std::runtime_error& e) {
            // A WHERE clause nests one level deeper than a column: the table layer tests such a filter
            // in C++, as it does any SQL SQLite refuses for its depth.
            fuzz::Require(OnlyTooBig(e.what()), std::string("SQLite refuses the filter: ") + e.what());
            return 0;
        }
        fuzz::Require(selected == evaluated, "the SQL filter selects what the evaluator selects");
    }
    return 0;
}
