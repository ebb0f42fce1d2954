// Many generated expressions over a table of generated records give the same records (and the
// same values) through the SQL path and through the C++ evaluator: SQLite's SQL, and PostgreSQL's
// on a table stored as the server engine stores it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "PgTestServer.h"
#include "SqliteTestDb.h"
#include "TempFolder.h"
#include "data/Expression.h"
#include "data/PgConnection.h"

using namespace kv;
using kv::test::PgTestServer;
using kv::test::ReadRows;
using kv::test::RowRecord;
using kv::test::SqliteTestDb;
using kv::test::TempFolder;
using kv::test::ValueText;

namespace {

const ExprSchema kSchema = {
    {"NAME", ExprType::Text},   {"CITY", ExprType::Text},  {"NOTE", ExprType::Text}, {"PROD-TEST", ExprType::Text},
    {"QTY", ExprType::Number},  {"CNT", ExprType::Number}, {"FLAG", ExprType::Logical}, {"DT", ExprType::Date},
};

const char* const kTexts[] = {"", " ", "a", "A", "ab", "AB ", "abc", "Abc  ", "x y", "KVCOMM", "kvcomm", "12",
                              " 3.5x", "-7", "01/05/2019", "2/29/2020", "caf\xc3\xa9", "Z", "b\"q", "it's"};
const char* const kDates[] = {"2019-01-05", "2019-11-26", "2020-02-29", "1999-12-31", "2019-11-25"};
const char* const kDateTexts[] = {"01/05/2019", "11/26/2019", "2/29/2020", "12/31/1999", "", "13/01/2019"};

class Generator {
public:
    // Seeding the engine makes the output a fixed function of the seed, so two generators built
    // with the same seed and called in the same order produce the same expressions.
    explicit Generator(unsigned seed) : random_(seed) {}

    // Dispatches on the requested result type. Every path through the four builders returns text
    // of that type. The empty return is reached only for a value outside the four enumerators.
    std::string Of(ExprType type, int depth) {
        switch (type) {
            case ExprType::Logical: return Logical(depth);
            case ExprType::Text: return Text(depth);
            case ExprType::Number: return Number(depth);
            case ExprType::Date: return Date(depth);
        }
        return {};
    }

    // At depth 0 or below only choices 0 to 3 are drawn. These all end in fields, literals or
    // depth-0 comparisons, so recursion always stops. Choice 11, the default, is a logical
    // equality of two parenthesised logicals.
    std::string Logical(int depth) {
        const int choice = Pick(depth <= 0 ? 4 : 12);
        switch (choice) {
            // The lower-case spelling exercises field lookup that ignores case.
            case 0: return Pick(2) ? "FLAG" : "flag";
            case 1: return Pick(2) ? ".T." : "False";
            case 2: return Field() + (Pick(2) ? " = NULL" : " <> NULL");
            // This always builds a shallow text comparison, whatever the depth.
            case 3: return Compare(ExprType::Text, 0);
            case 4: return Compare(ExprType::Number, depth - 1);
            case 5: return Compare(ExprType::Text, depth - 1);
            case 6: return Compare(ExprType::Date, depth - 1);
            case 7: return Text(depth - 1) + " $ " + Text(depth - 1);
            case 8: return (Pick(2) ? "NOT " : ".NOT. ") + Paren(Logical(depth - 1));
            case 9: {
                std::string s = Paren(Logical(depth - 1));
                // Pick(3) yields 0 to 2 and the loop runs that many times plus one, so a chain has
                // 2 to 4 operands. For example, Pick(3)=2 runs i=2,1,0 and adds three more
                // operands. AND and .or. are mixed freely, which tests precedence.
                for (int i = Pick(3); i >= 0; --i) s += (Pick(2) ? " AND " : " .or. ") + Paren(Logical(depth - 1));
                return s;
            }
            case 10: {
                static const ExprType types[] = {ExprType::Text, ExprType::Number, ExprType::Logical, ExprType::Date};
                return "EMPTY(" + Of(types[Pick(4)], depth - 1) + ")";
            }
            default: return Paren(Logical(depth - 1)) + (Pick(2) ? " = " : " <> ") + Paren(Logical(depth - 1));
        }
    }

    std::string Text(int depth) {
        // At depth 0 or below only a field or a literal is drawn. Choices 9 and 10 both fall to
        // the parenthesised default.
        const int choice = Pick(depth <= 0 ? 2 : 11);
        switch (choice) {
            case 0: {
                static const char* fields[] = {"NAME", "city", "Note", "PROD-TEST"};
                return fields[Pick(4)];
            }
            case 1: return Literal(kTexts[Pick(std::size(kTexts))]);
            case 2: {
                static const char* fns[] = {"UPPER", "LOWER", "TRIM", "RTRIM", "LTRIM", "ALLTRIM"};
                return std::string(fns[Pick(6)]) + "(" + Text(depth - 1) + ")";
            }
            case 3: return (Pick(2) ? "LEFT(" : "RIGHT(") + Text(depth - 1) + ", " + SmallNumber() + ")";
            case 4:
                return "SUBSTR(" + Text(depth - 1) + ", " + SmallNumber() + (Pick(2) ? ", " + SmallNumber() : "") + ")";
            case 5: return Text(depth - 1) + (Pick(2) ? " + " : " - ") + Text(depth - 1);
            // The two optional arguments are drawn independently. A lone second argument can
            // therefore come from either draw: 0 to 11 from the first, or 0 to 3 from the second.
            case 6: return "STR(" + Number(depth - 1) + (Pick(2) ? ", " + std::to_string(Pick(12)) : "") +
                           (Pick(2) ? ", " + std::to_string(Pick(4)) : "") + ")";
            case 7: return "DTOS(" + Date(depth - 1) + ")";
            case 8: return "IIF(" + Logical(depth - 1) + ", " + Text(depth - 1) + ", " + Text(depth - 1) + ")";
            default: return Paren(Text(depth - 1));
        }
    }

    std::string Number(int depth) {
        // At depth 0 or below only a field or a literal is drawn. Choices 7 and 8 fall to the
        // default field, which weights plain fields more heavily.
        const int choice = Pick(depth <= 0 ? 2 : 9);
        switch (choice) {
            case 0: return Pick(2) ? "QTY" : "cnt";
            case 1: {
                static const char* literals[] = {"0", "1", "2.5", "-3", ".5", "10", "100.25", "7"};
                return literals[Pick(8)];
            }
            case 2: {
                static const char* ops[] = {" + ", " - ", " * ", " / "};
                // The " / " operator can divide by a zero-valued field or literal, so null results
                // from division by zero are exercised.
                return Paren(Number(depth - 1) + ops[Pick(4)] + Number(depth - 1));
            }
            case 3: return "-" + Paren(Number(depth - 1));
            case 4: return "LEN(" + Text(depth - 1) + ")";
            case 5: return "VAL(" + Text(depth - 1) + ")";
            case 6: return "IIF(" + Logical(depth - 1) + ", " + Number(depth - 1) + ", " + Number(depth - 1) + ")";
            default: return Pick(2) ? "QTY" : "CNT";
        }
    }

    std::string Date(int depth) {
        // At depth 0 or below only DT or CTOD of a listed literal is drawn. Choice 2 reads an
        // arbitrary text as a date, so most such dates come out null.
        const int choice = Pick(depth <= 0 ? 2 : 4);
        switch (choice) {
            case 0: return "DT";
            case 1: return "CTOD(" + Literal(kDateTexts[Pick(std::size(kDateTexts))]) + ")";
            case 2: return "CTOD(" + Text(depth - 1) + ")";
            default: return "IIF(" + Logical(depth - 1) + ", " + Date(depth - 1) + ", " + Date(depth - 1) + ")";
        }
    }

private:
    // Returns a value in [0, n). n must be nonzero, and each call advances the shared engine.
    int Pick(size_t n) { return static_cast<int>(random_() % n); }
    // Pick(9)-2 ranges from -2 to 6, so LEFT, RIGHT and SUBSTR also get zero and negative counts.
    // For example, a draw of 0 gives "-2".
    std::string SmallNumber() { return std::to_string(static_cast<int>(Pick(9)) - 2); }
    static std::string Paren(const std::string& s) { return "(" + s + ")"; }
    std::string Field() {
        static const char* fields[] = {"NAME", "NOTE", "QTY", "CNT", "FLAG", "DT", "PROD-TEST"};
        return fields[Pick(7)];
    }
    std::string Literal(const std::string& s) {
        // The && short-circuits, so the coin is drawn only for texts without an apostrophe. Such
        // texts are always double-quoted.
        if (s.find('\'') == std::string::npos && Pick(2)) return "'" + s + "'";
        std::string quoted = "\"";
        // Inside double quotes each double quote is written as backslash plus quote. For example,
        // b"q becomes "b\"q".
        for (char c : s) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
        return quoted + "\"";
    }
    std::string Compare(ExprType type, int depth) {
        static const char* ops[] = {" = ", " == ", " <> ", " != ", " # ", " < ", " <= ", " > ", " >= "};
        // This is never called with Logical. One time in three a Date comparison puts DT against a
        // text literal read as a date. Pick(6) covers all six entries of kDateTexts.
        if (type == ExprType::Date && Pick(3) == 0) return "DT" + std::string(ops[Pick(9)]) + Literal(kDateTexts[Pick(6)]);
        return Of(type, depth) + ops[Pick(9)] + Of(type, depth);
    }

    // This is the single engine behind every choice. Changing the order or number of Pick calls
    // changes every expression that follows.
    std::mt19937 random_;
};

// Builds T in the column order of kSchema. NAME, CITY and PROD-TEST use RTRIM collation; NOTE does
// not. The whole insert runs in one transaction.
void FillTable(SqliteTestDb& db, unsigned seed, int count) {
    db.Exec("CREATE TABLE T (NAME TEXT COLLATE RTRIM, CITY TEXT COLLATE RTRIM, NOTE TEXT, \"PROD-TEST\" TEXT "
            "COLLATE RTRIM, QTY REAL, CNT INTEGER, FLAG INTEGER, DT TEXT)");
    std::mt19937 random(seed);
    auto pick = [&](size_t n) { return random() % n; };
    // About one text in six is NULL. Otherwise it is a kTexts entry with each apostrophe doubled
    // so that it survives inside SQL quotes.
    auto text = [&]() { return pick(6) == 0 ? std::string("NULL") : "'" + [&] {
        std::string s = kTexts[pick(std::size(kTexts))];
        std::string escaped;
        for (char c : s) escaped += c == '\'' ? std::string("''") : std::string(1, c);
        return escaped;
    }() + "'"; };
    db.Exec("BEGIN");
    for (int i = 0; i < count; ++i) {
        static const char* qty[] = {"NULL", "0", "1", "2.5", "-3", "0.1", "100.25", "-0.5", "7"};
        // FLAG is NULL about one time in four, otherwise 0 or 1.
        const std::string flag = pick(4) == 0 ? "NULL" : std::to_string(pick(2));
        const std::string dt = pick(5) == 0 ? "NULL" : "'" + std::string(kDates[pick(std::size(kDates))]) + "'";
        // CNT is NULL about one time in six, otherwise pick(41)-20, which gives -20 to 20.
        const std::string cnt = pick(6) == 0 ? "NULL" : std::to_string(static_cast<int>(pick(41)) - 20);
        db.Exec("INSERT INTO T VALUES (" + text() + ", " + text() + ", " + text() + ", " + text() + ", " +
                qty[pick(std::size(qty))] + ", " + cnt + ", " + flag + ", " + dt + ")");
    }
    db.Exec("COMMIT");
}

bool SameValue(const ExprValue& a, const ExprValue& b) {
    // A null matches only another null, whatever the types. Dates fall through to the text
    // comparison.
    if (a.null || b.null) return a.null == b.null;
    switch (a.type) {
        case ExprType::Logical: return a.logical == b.logical;
        // Infinities are caught by the exact ==. The relative tolerance allows rounding
        // differences. For example, b=100.25 permits a difference of about 1.0025e-7. A NaN fails
        // both tests, so it never matches.
        case ExprType::Number: return a.number == b.number || std::fabs(a.number - b.number) <= 1e-9 * std::max(1.0, std::fabs(b.number));
        default: return a.text == b.text;
    }
}

// What the database gave for an expression: its value on each row, in row order, and for a
// logical one the rows it selects as a filter.
struct SqlAnswer {
    // Indexed by position, in the same order as the rows vector.
    std::vector<ExprValue> values;
    // The ids of the rows that the SQL selects when the expression is used as a filter.
    std::set<long long> selected;
};

// Both paths give the same value of `e` on every row, and a logical one selects the same rows.
void ExpectAgree(const std::vector<std::pair<long long, RowRecord>>& rows, const Expression& e, const std::string& text,
                 const std::string& sql, const SqlAnswer& answer, int& compared) {
    // ASSERT returns only from this helper, so callers check HasFatalFailure before going on.
    ASSERT_EQ(answer.values.size(), rows.size()) << text << "\nSQL: " << sql;
    for (size_t row = 0; row < rows.size(); ++row) {
        // rows[row] is paired with answer.values[row]. Both sides must therefore list rows in the
        // same order; the queries order by id.
        const ExprValue value = e.Evaluate(rows[row].second);
        ASSERT_TRUE(SameValue(value, answer.values[row]))
            << text << "\nrow " << rows[row].first << ": C++ gives " << ValueText(value) << ", SQL gives "
            << ValueText(answer.values[row]) << "\nSQL: " << sql;
        // Counts each row compared. The callers check the total to prove that no case was skipped.
        ++compared;
    }
    // Filtering is checked separately from the value column, because a null logical value selects
    // nothing.
    if (e.Type() == ExprType::Logical) {
        std::set<long long> evaluated;
        for (const auto& [id, record] : rows) {
            if (e.Matches(record)) evaluated.insert(id);
        }
        ASSERT_EQ(answer.selected, evaluated) << text << "\nSQL: " << sql;
    }
}

// Generated and listed expressions should always parse. A parse failure is recorded as a nonfatal
// failure and that case is skipped, which leaves the compared count short.
std::optional<Expression> ParseCase(const std::string& text) {
    try {
        return Expression::Parse(text, kSchema);
    } catch (const EExpressionError& e) {
        ADD_FAILURE() << "expression does not parse: " << text << "\n" << e.what();
        return std::nullopt;
    }
}

ExprValue SqliteValue(ExprType type, sqlite3_stmt* stmt) {
    // Column 0 is the rowid, so the value is always in column 1.
    if (sqlite3_column_type(stmt, 1) == SQLITE_NULL) return ExprValue::Null(type);
    switch (type) {
        case ExprType::Logical: return ExprValue::OfLogical(sqlite3_column_int(stmt, 1) != 0);
        case ExprType::Number: return ExprValue::OfNumber(sqlite3_column_double(stmt, 1));
        default: {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
            // Using the byte count instead of a C string keeps embedded NUL bytes, which the
            // overflow and NUL-byte test depends on.
            return ExprValue::OfText(std::string(t, static_cast<size_t>(sqlite3_column_bytes(stmt, 1))));
        }
    }
}

void ExpectSqliteAgrees(SqliteTestDb& db, const std::vector<std::pair<long long, RowRecord>>& rows, const std::string& text,
                        int& compared) {
    const std::optional<Expression> e = ParseCase(text);
    if (!e) return;
    const SqlFragment sql = e->ToSql();
    sqlite3_stmt* stmt = nullptr;
    // The fragment goes between the prefix and suffix. Ordering by rowid matches the row order
    // that ExpectAgree pairs against.
    ASSERT_EQ(db.Prepare("SELECT rowid, ", sql, &stmt, " FROM T ORDER BY rowid"), SQLITE_OK)
        << sqlite3_errmsg(db.Handle()) << "\n" << text << "\n" << sql.sql;
    SqlAnswer answer;
    while (sqlite3_step(stmt) == SQLITE_ROW) answer.values.push_back(SqliteValue(e->Type(), stmt));
    sqlite3_finalize(stmt);
    // Selection goes through db.Select, a separate query, so that path is checked against Matches
    // as well.
    if (e->Type() == ExprType::Logical) answer.selected = db.Select("T", *e);
    ExpectAgree(rows, *e, text, sql.sql, answer, compared);
}

// The SQLite rows in a table of the test server with the server engine's column types
// (character fields text COLLATE "C", numerics float8, integers int8, logicals int2, dates text).
void CopyToServer(PgConnection& db, const std::vector<std::pair<long long, RowRecord>>& rows) {
    // Dropping and recreating the schema makes every run start from an empty table.
    db.Run("DROP SCHEMA IF EXISTS kvdiff CASCADE; CREATE SCHEMA kvdiff; CREATE TABLE kvdiff.t (\"_ID\" int8 PRIMARY KEY, "
           "\"NAME\" text COLLATE \"C\", \"CITY\" text COLLATE \"C\", \"NOTE\" text, \"PROD-TEST\" text COLLATE \"C\", "
           "\"QTY\" float8, \"CNT\" int8, \"FLAG\" int2, \"DT\" text COLLATE \"C\")",
           "Test table");
    PgTransaction t(db, "Test rows");
    for (const auto& [id, record] : rows) {
        PgParams params;
        params.Add(id);
        // Values are bound in record order, that is, kSchema order, to $2..$9. $1 is the SQLite
        // rowid, which becomes "_ID".
        for (const ExprValue& v : record.values) {
            // Null binds as an empty parameter; a logical binds as 1 or 0 for the int2 column.
            if (v.null) params.Add(std::monostate{});
            else if (v.type == ExprType::Number) params.Add(v.number);
            else if (v.type == ExprType::Logical) params.Add(v.logical ? 1LL : 0LL);
            else params.Text(v.text);
        }
        // CNT is held as a number, so it is bound as float8 and then cast to int8.
        db.Exec("INSERT INTO kvdiff.t VALUES ($1::int8, $2::text, $3::text, $4::text, $5::text, $6::float8, "
                "$7::float8::int8, $8::int2, $9::text)",
                params, "Test row");
    }
    t.Commit();
}

ExprValue PgValue(ExprType type, const PgResult& r, int row) {
    if (r.Null(row, 1)) return ExprValue::Null(type);
    switch (type) {
        // The server returns booleans as the text "t" or "f".
        case ExprType::Logical: return ExprValue::OfLogical(r.Text(row, 1) == "t");
        // strtod also reads the server's text for infinities, since it accepts "inf" and
        // "infinity" in any case.
        case ExprType::Number: return ExprValue::OfNumber(std::strtod(r.Text(row, 1).c_str(), nullptr));
        default: return ExprValue::OfText(r.Text(row, 1));
    }
}

// False when the expression is one the server does not run (the engine evaluates it in C++).
bool ExpectServerAgrees(PgConnection& db, const std::vector<std::pair<long long, RowRecord>>& rows, const std::string& text,
                        int& compared) {
    const std::optional<Expression> e = ParseCase(text);
    if (!e) return false;
    SqlFragment sql;
    try {
        // ToSql throwing for the Postgres dialect marks an expression the server does not run. It
        // returns false, so the expression does not count as run.
        sql = e->ToSql(SqlDialect::Postgres);
    } catch (const EExpressionError&) {
        return false;
    }
    SqlAnswer answer;
    try {
        const PgParams params = PgParams().Bind(sql.params);
        const PgResult values = db.Exec("SELECT \"_ID\", " + sql.sql + " FROM kvdiff.t ORDER BY \"_ID\"", params, "Values");
        for (int r = 0; r < values.Rows(); ++r) answer.values.push_back(PgValue(e->Type(), values, r));
        if (e->Type() == ExprType::Logical) {
            // The same fragment and parameters are reused as a WHERE clause to find the selected
            // ids.
            const PgResult selected = db.Exec("SELECT \"_ID\" FROM kvdiff.t WHERE " + sql.sql, params, "Selection");
            for (int r = 0; r < selected.Rows(); ++r) answer.selected.insert(std::stoll(selected.Text(r, 0)));
        }
    } catch (const EADSDatabaseError& error) {
        ADD_FAILURE() << text << "\nSQL: " << sql.sql << "\n" << error.what();
        // A server error counts as run but is recorded as a failure. The test then stops on the
        // nonfatal failure.
        return true;
    }
    ExpectAgree(rows, *e, text, sql.sql, answer, compared);
    return true;
}

}  // namespace

TEST(ExpressionDifferential, SqlAndEvaluatorAgreeOnGeneratedExpressions) {
    // The table seed and generator seed are the same as in the server test, so both tests check
    // the same table and the same 3000 expressions.
    TempFolder dir;
    SqliteTestDb db(dir / "diff.db");
    FillTable(db, 20261216, 400);
    const auto rows = ReadRows(db, "T", kSchema);
    Generator generate(42);
    // Logical is listed twice, so it gets two draws in five.
    static const ExprType types[] = {ExprType::Logical, ExprType::Logical, ExprType::Text, ExprType::Number,
                                     ExprType::Date};
    int compared = 0;
    for (int i = 0; i < 3000; ++i) {
        // Because i%5 and i%4 repeat every 20 iterations, every type is generated at every depth
        // from 1 to 4.
        ExpectSqliteAgrees(db, rows, generate.Of(types[i % 5], 1 + i % 4), compared);
        // Stops at the first fatal mismatch instead of reporting thousands of follow-on failures.
        if (HasFatalFailure()) return;
    }
    // Holds only if every expression parsed and every one of the 400 rows was compared.
    EXPECT_EQ(compared, 3000 * 400);
}

// Numbers that overflow to infinity (and infinity less infinity), and texts with NUL bytes in them.
TEST(ExpressionDifferential, SqlAndEvaluatorAgreeOnOverflowAndNulBytes) {
    TempFolder dir;
    SqliteTestDb db(dir / "edge.db");
    db.Exec("CREATE TABLE T (NAME TEXT COLLATE RTRIM, CITY TEXT COLLATE RTRIM, NOTE TEXT, \"PROD-TEST\" TEXT "
            "COLLATE RTRIM, QTY REAL, CNT INTEGER, FLAG INTEGER, DT TEXT)");
    // Each name goes into NAME, CITY and NOTE. char(0) puts NUL bytes at the start, middle and
    // end, and beside blanks.
    const char* const names[] = {"'a' || char(0) || 'b'", "char(0)", "'a' || char(0)", "char(0) || 'a '", "'a'", "'ab'", "''",
                                 "' ' || char(0) || ' '", "'12' || char(0) || '5'"};
    // Times 10, the first three overflow to infinity.
    const char* const numbers[] = {"1e308", "-1e308", "1.7976931348623157e308", "0", "5", "NULL"};
    for (const char* name : names) {
        for (const char* number : numbers) {
            // 9 names times 6 numbers give 54 rows. Every row has the same largest int64 CNT, FLAG
            // 1 and DT.
            db.Exec(std::string("INSERT INTO T VALUES (") + name + ", " + name + ", " + name + ", 'x', " + number +
                    ", 9223372036854775807, 1, '2019-11-26')");
        }
    }
    const auto rows = ReadRows(db, "T", kSchema);
    const char* const cases[] = {
        "QTY * 10", "QTY * 10 > 0", "QTY * 10 - QTY * 10", "QTY * 10 - QTY * 10 = 0", ".NOT. (QTY * 10 - QTY * 10 = 0)",
        "QTY * 10 * 0", "QTY * QTY < 0", "QTY * 10 / (QTY * 10)", "-(QTY * 10)", "STR(QTY * 10)", "STR(QTY * 10, 12, 2)",
        "VAL(STR(QTY * 10))", "EMPTY(QTY * 10 - QTY * 10)", "IIF(QTY * 10 > 0, 1, 2)", "CNT + CNT", "CNT * 2 > 0",
        "CNT - CNT * 2", "CNT", "CNT < CNT - 3", "CNT - 3 = CNT", "CNT = 9223372036854775807", "CNT > 9007199254740993",
        "CNT >= 5", "5 < CNT", "CNT = QTY", "LEN(NAME)", "NAME = 'a'", "NAME == 'a'", "NAME < 'ab'", "NAME > 'a'", "UPPER(NAME)", "LOWER(NAME)",
        "TRIM(NAME)", "LTRIM(NAME)", "ALLTRIM(NAME)", "'b' $ NAME", "NAME $ 'xab'", "NAME $ NOTE", "LEFT(NAME, 2)",
        "RIGHT(NAME, 2)", "SUBSTR(NAME, 2, 2)", "SUBSTR(NAME, 2)", "NAME + 'z'", "NAME - 'z'", "NAME + CITY = NOTE + NAME",
        "EMPTY(NAME)", "VAL(NAME)", "CTOD(NAME)", "DTOS(CTOD(NAME))", "IIF(EMPTY(NAME), NAME, 'q')",
    };
    int compared = 0;
    for (const char* text : cases) {
        ExpectSqliteAgrees(db, rows, text, compared);
        if (HasFatalFailure()) return;
    }
    // Every case must parse and be compared on every row.
    EXPECT_EQ(compared, static_cast<int>(std::size(cases) * rows.size()));
}

// The same generated expressions on the server: each one it runs gives the evaluator's values and
// records; those it leaves to the evaluator (LEFT, RIGHT, SUBSTR, STR, CTOD of a field) are a minority.
TEST(ExpressionDifferential, ServerSqlAndEvaluatorAgreeOnGeneratedExpressions) {
    // Runs only where a Postgres test server is available.
    KV_REQUIRE_POSTGRES();
    TempFolder dir;
    SqliteTestDb source(dir / "diff.db");
    // This is the same seed and size as the first test, so the rows match those checked through
    // SQLite.
    FillTable(source, 20261216, 400);
    const auto rows = ReadRows(source, "T", kSchema);
    PgConnection db(PgTestServer::Shared()->ConnInfo());
    CopyToServer(db, rows);
    Generator generate(42);
    static const ExprType types[] = {ExprType::Logical, ExprType::Logical, ExprType::Text, ExprType::Number,
                                     ExprType::Date};
    // run counts the expressions the server ran; each of those compares all 400 rows.
    int compared = 0, run = 0;
    for (int i = 0; i < 3000; ++i) {
        run += ExpectServerAgrees(db, rows, generate.Of(types[i % 5], 1 + i % 4), compared);
        // Nonfatal failures also stop the test, because parse errors and server errors are
        // reported nonfatally.
        if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
    EXPECT_EQ(compared, run * 400);
    // At least half the generated expressions must run on the server instead of being left to the
    // evaluator.
    EXPECT_GT(run, 3000 / 2);
}
