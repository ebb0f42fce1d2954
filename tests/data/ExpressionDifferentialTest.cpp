// Many generated expressions over a table of generated records give the same records (and the
// same values) through the SQL path and through the C++ evaluator.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "SqliteTestDb.h"
#include "TempFolder.h"
#include "data/Expression.h"

using namespace kv;
using kv::test::ColumnText;
using kv::test::ReadRows;
using kv::test::RowRecord;
using kv::test::SameValue;
using kv::test::SqliteTestDb;
using kv::test::ValueText;
using kv::test::TempFolder;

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
    explicit Generator(unsigned seed) : random_(seed) {}

    std::string Of(ExprType type, int depth) {
        switch (type) {
            case ExprType::Logical: return Logical(depth);
            case ExprType::Text: return Text(depth);
            case ExprType::Number: return Number(depth);
            case ExprType::Date: return Date(depth);
        }
        return {};
    }

    std::string Logical(int depth) {
        const int choice = Pick(depth <= 0 ? 4 : 12);
        switch (choice) {
            case 0: return Pick(2) ? "FLAG" : "flag";
            case 1: return Pick(2) ? ".T." : "False";
            case 2: return Field() + (Pick(2) ? " = NULL" : " <> NULL");
            case 3: return Compare(ExprType::Text, 0);
            case 4: return Compare(ExprType::Number, depth - 1);
            case 5: return Compare(ExprType::Text, depth - 1);
            case 6: return Compare(ExprType::Date, depth - 1);
            case 7: return Text(depth - 1) + " $ " + Text(depth - 1);
            case 8: return (Pick(2) ? "NOT " : ".NOT. ") + Paren(Logical(depth - 1));
            case 9: {
                std::string s = Paren(Logical(depth - 1));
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
            case 6: return "STR(" + Number(depth - 1) + (Pick(2) ? ", " + std::to_string(Pick(12)) : "") +
                           (Pick(2) ? ", " + std::to_string(Pick(4)) : "") + ")";
            case 7: return "DTOS(" + Date(depth - 1) + ")";
            case 8: return "IIF(" + Logical(depth - 1) + ", " + Text(depth - 1) + ", " + Text(depth - 1) + ")";
            default: return Paren(Text(depth - 1));
        }
    }

    std::string Number(int depth) {
        const int choice = Pick(depth <= 0 ? 2 : 9);
        switch (choice) {
            case 0: return Pick(2) ? "QTY" : "cnt";
            case 1: {
                static const char* literals[] = {"0", "1", "2.5", "-3", ".5", "10", "100.25", "7"};
                return literals[Pick(8)];
            }
            case 2: {
                static const char* ops[] = {" + ", " - ", " * ", " / "};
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
        const int choice = Pick(depth <= 0 ? 2 : 4);
        switch (choice) {
            case 0: return "DT";
            case 1: return "CTOD(" + Literal(kDateTexts[Pick(std::size(kDateTexts))]) + ")";
            case 2: return "CTOD(" + Text(depth - 1) + ")";
            default: return "IIF(" + Logical(depth - 1) + ", " + Date(depth - 1) + ", " + Date(depth - 1) + ")";
        }
    }

private:
    int Pick(size_t n) { return static_cast<int>(random_() % n); }
    std::string SmallNumber() { return std::to_string(static_cast<int>(Pick(9)) - 2); }
    static std::string Paren(const std::string& s) { return "(" + s + ")"; }
    std::string Field() {
        static const char* fields[] = {"NAME", "NOTE", "QTY", "CNT", "FLAG", "DT", "PROD-TEST"};
        return fields[Pick(7)];
    }
    std::string Literal(const std::string& s) {
        if (s.find('\'') == std::string::npos && Pick(2)) return "'" + s + "'";
        std::string quoted = "\"";
        for (char c : s) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
        return quoted + "\"";
    }
    std::string Compare(ExprType type, int depth) {
        static const char* ops[] = {" = ", " == ", " <> ", " != ", " # ", " < ", " <= ", " > ", " >= "};
        if (type == ExprType::Date && Pick(3) == 0) return "DT" + std::string(ops[Pick(9)]) + Literal(kDateTexts[Pick(6)]);
        return Of(type, depth) + ops[Pick(9)] + Of(type, depth);
    }

    std::mt19937 random_;
};

void FillTable(SqliteTestDb& db, unsigned seed, int count) {
    db.Exec("CREATE TABLE T (NAME TEXT COLLATE RTRIM, CITY TEXT COLLATE RTRIM, NOTE TEXT, \"PROD-TEST\" TEXT "
            "COLLATE RTRIM, QTY REAL, CNT INTEGER, FLAG INTEGER, DT TEXT)");
    std::mt19937 random(seed);
    auto pick = [&](size_t n) { return random() % n; };
    auto text = [&]() { return pick(6) == 0 ? std::string("NULL") : "'" + [&] {
        std::string s = kTexts[pick(std::size(kTexts))];
        std::string escaped;
        for (char c : s) escaped += c == '\'' ? std::string("''") : std::string(1, c);
        return escaped;
    }() + "'"; };
    db.Exec("BEGIN");
    for (int i = 0; i < count; ++i) {
        static const char* qty[] = {"NULL", "0", "1", "2.5", "-3", "0.1", "100.25", "-0.5", "7"};
        const std::string flag = pick(4) == 0 ? "NULL" : std::to_string(pick(2));
        const std::string dt = pick(5) == 0 ? "NULL" : "'" + std::string(kDates[pick(std::size(kDates))]) + "'";
        const std::string cnt = pick(6) == 0 ? "NULL" : std::to_string(static_cast<int>(pick(41)) - 20);
        db.Exec("INSERT INTO T VALUES (" + text() + ", " + text() + ", " + text() + ", " + text() + ", " +
                qty[pick(std::size(qty))] + ", " + cnt + ", " + flag + ", " + dt + ")");
    }
    db.Exec("COMMIT");
}

// Both paths give the same value of `text` on every row, and a logical one selects the same rows.
void ExpectAgree(SqliteTestDb& db, const std::vector<std::pair<long long, RowRecord>>& rows, const std::string& text,
                 int& compared) {
    std::optional<Expression> parsed;
    try {
        parsed = Expression::Parse(text, kSchema);
    } catch (const EExpressionError& e) {
        FAIL() << "expression does not parse: " << text << "\n" << e.what();
    }
    const Expression& e = *parsed;
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(db.Prepare("SELECT rowid, ", e.ToSql(), &stmt, " FROM T ORDER BY rowid"), SQLITE_OK)
        << sqlite3_errmsg(db.Handle()) << "\n" << text << "\n" << e.ToSql().sql;
    size_t row = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ASSERT_LT(row, rows.size());
        const ExprValue value = e.Evaluate(rows[row].second);
        ASSERT_TRUE(SameValue(value, stmt, 1))
            << text << "\nrow " << rows[row].first << ": C++ gives " << ValueText(value) << ", SQL gives "
            << ColumnText(stmt, 1) << "\nSQL: " << e.ToSql().sql;
        ++row;
        ++compared;
    }
    sqlite3_finalize(stmt);
    ASSERT_EQ(row, rows.size());
    if (e.Type() == ExprType::Logical) {
        std::set<long long> evaluated;
        for (const auto& [id, record] : rows) {
            if (e.Matches(record)) evaluated.insert(id);
        }
        ASSERT_EQ(db.Select("T", e), evaluated) << text;
    }
}

}  // namespace

TEST(ExpressionDifferential, SqlAndEvaluatorAgreeOnGeneratedExpressions) {
    TempFolder dir;
    SqliteTestDb db(dir / "diff.db");
    FillTable(db, 20261216, 400);
    const auto rows = ReadRows(db, "T", kSchema);
    Generator generate(42);
    static const ExprType types[] = {ExprType::Logical, ExprType::Logical, ExprType::Text, ExprType::Number,
                                     ExprType::Date};
    int compared = 0;
    for (int i = 0; i < 3000; ++i) {
        ExpectAgree(db, rows, generate.Of(types[i % 5], 1 + i % 4), compared);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(compared, 3000 * 400);
}

// Numbers that overflow to infinity (and infinity less infinity), and texts with NUL bytes in them.
TEST(ExpressionDifferential, SqlAndEvaluatorAgreeOnOverflowAndNulBytes) {
    TempFolder dir;
    SqliteTestDb db(dir / "edge.db");
    db.Exec("CREATE TABLE T (NAME TEXT COLLATE RTRIM, CITY TEXT COLLATE RTRIM, NOTE TEXT, \"PROD-TEST\" TEXT "
            "COLLATE RTRIM, QTY REAL, CNT INTEGER, FLAG INTEGER, DT TEXT)");
    const char* const names[] = {"'a' || char(0) || 'b'", "char(0)", "'a' || char(0)", "char(0) || 'a '", "'a'", "'ab'", "''",
                                 "' ' || char(0) || ' '", "'12' || char(0) || '5'"};
    const char* const numbers[] = {"1e308", "-1e308", "1.7976931348623157e308", "0", "5", "NULL"};
    for (const char* name : names) {
        for (const char* number : numbers) {
            db.Exec(std::string("INSERT INTO T VALUES (") + name + ", " + name + ", " + name + ", 'x', " + number +
                    ", 9223372036854775807, 1, '2019-11-26')");
        }
    }
    const auto rows = ReadRows(db, "T", kSchema);
    const char* const cases[] = {
        "QTY * 10", "QTY * 10 > 0", "QTY * 10 - QTY * 10", "QTY * 10 - QTY * 10 = 0", ".NOT. (QTY * 10 - QTY * 10 = 0)",
        "QTY * 10 * 0", "QTY * QTY < 0", "QTY * 10 / (QTY * 10)", "-(QTY * 10)", "STR(QTY * 10)", "STR(QTY * 10, 12, 2)",
        "VAL(STR(QTY * 10))", "EMPTY(QTY * 10 - QTY * 10)", "IIF(QTY * 10 > 0, 1, 2)", "CNT + CNT", "CNT * 2 > 0",
        "CNT - CNT * 2", "LEN(NAME)", "NAME = 'a'", "NAME == 'a'", "NAME < 'ab'", "NAME > 'a'", "UPPER(NAME)", "LOWER(NAME)",
        "TRIM(NAME)", "LTRIM(NAME)", "ALLTRIM(NAME)", "'b' $ NAME", "NAME $ 'xab'", "NAME $ NOTE", "LEFT(NAME, 2)",
        "RIGHT(NAME, 2)", "SUBSTR(NAME, 2, 2)", "SUBSTR(NAME, 2)", "NAME + 'z'", "NAME - 'z'", "NAME + CITY = NOTE + NAME",
        "EMPTY(NAME)", "VAL(NAME)", "CTOD(NAME)", "DTOS(CTOD(NAME))", "IIF(EMPTY(NAME), NAME, 'q')",
    };
    int compared = 0;
    for (const char* text : cases) {
        ExpectAgree(db, rows, text, compared);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(compared, static_cast<int>(std::size(cases) * rows.size()));
}
