/*
 * Tests the expression language on a four-row SQLite table and on hand-built records. The fixture
 * reads the table's rows as records. Its helper, Both, parses a filter, evaluates it in C++ on
 * each record, and checks that the ids against those db.Select picks through SQL. Other tests
 * evaluate text and number expressions directly, check the wording and 1-based positions of parse
 * errors through ErrorOf, and check that deep or huge input fails fast with a message. The last
 * tests check that generated SQL stays bounded in size and that literal values travel as bound
 * parameters.
 */
#include "data/Expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "SqliteTestDb.h"
#include "TempFolder.h"

using namespace kv;
using kv::test::ReadRows;
using kv::test::RowRecord;
using kv::test::SqliteTestDb;
using kv::test::TempFolder;

namespace {

// Field indices follow this order. For example, FieldsUsed reports QTY as 3 and INACTIVE as 2.
const ExprSchema kSchema = {
    {"CODE", ExprType::Text},     {"SERVERNAME", ExprType::Text}, {"INACTIVE", ExprType::Logical},
    {"QTY", ExprType::Number},    {"DT", ExprType::Date},         {"NOTE", ExprType::Text},
    {"PROD-TEST", ExprType::Text},
};

// Four service-like records that pin the classic semantics.
class ExpressionFixture : public ::testing::Test {
protected:
    // Rowids 1 to 4 follow insert order: KVCOMM, KVFAX, KVHL7 and kvcomm2. Every expected id set
    // relies on this order.
    void SetUp() override {
        db.Exec("CREATE TABLE T (CODE TEXT COLLATE RTRIM, SERVERNAME TEXT COLLATE RTRIM, INACTIVE INTEGER, "
                "QTY REAL, DT TEXT, NOTE TEXT, \"PROD-TEST\" TEXT COLLATE RTRIM)");
        // Row 2 leaves INACTIVE, DT and NOTE null; row 3 leaves PROD-TEST null; row 4 leaves QTY
        // null. NOTE has no RTRIM collation, yet NOTE = "abc" is expected to select row 1.
        db.Exec("INSERT INTO T VALUES ('KVCOMM', 'HOST1', 0, 5, '2019-11-26', 'abc  ', 'P'),"
                "('KVFAX', 'HOST1', NULL, 0, NULL, NULL, 'T'),"
                "('KVHL7', 'HOST2', 1, -2.5, '2020-01-01', '', NULL),"
                "('kvcomm2', 'HOST1', 1, NULL, '2019-11-25', 'x', 'P')");
        rows = ReadRows(db, "T", kSchema);
    }

    // The ids both paths select; fails the test when they disagree.
    std::set<long long> Both(const std::string& text) {
        const Expression e = Expression::ParseFilter(text, kSchema);
        std::set<long long> evaluated;
        for (const auto& [id, record] : rows) {
            if (e.Matches(record)) evaluated.insert(id);
        }
        // EXPECT does not stop the test, so the C++ result is still returned for the caller to
        // compare with the expected ids.
        EXPECT_EQ(db.Select("T", e), evaluated) << text << "\nSQL: " << e.ToSql().sql;
        return evaluated;
    }

    TempFolder dir;
    SqliteTestDb db{dir / "t.db"};
    std::vector<std::pair<long long, RowRecord>> rows;
};

// Returns the exception text, or "(parsed)" when no error is thrown. With filter true the
// expression must also be logical.
std::string ErrorOf(const std::string& text, bool filter = true) {
    try {
        filter ? Expression::ParseFilter(text, kSchema) : Expression::Parse(text, kSchema);
    } catch (const EExpressionError& e) {
        return e.what();
    }
    return "(parsed)";
}

}  // namespace

TEST_F(ExpressionFixture, ClassicSemantics) {
    using Ids = std::set<long long>;
    // For example, the precedence case is read as HOST2 OR (HOST1 AND INACTIVE). HOST2 gives row 3
    // and HOST1 with INACTIVE true gives row 4, so the result is {3, 4}.
    const std::pair<const char*, Ids> cases[] = {
        // the system's own filters
        {"((INACTIVE=.F.) OR (INACTIVE=NULL)) AND (SERVERNAME=\"HOST1\")", {1, 2}},
        {"(Inactive = False) or (Inactive = Null)", {1, 2}},
        {"(SERVERNAME=\"HOST1\") AND ((INACTIVE=.F.) OR (INACTIVE=NULL))", {1, 2}},
        {"CODE=\"KVHL7\" .OR. CODE=\"KVFAX\" .or. CODE='none'", {2, 3}},
        // exact matching: trailing blanks do not count, prefixes do not match
        {"CODE = \"KVCOMM   \"", {1}},
        {"CODE = \"KV\"", {}},
        {"CODE == \"KVCOMM\"", {1}},
        {"NOTE = \"abc\"", {1}},
        {"CODE > \"KVFAX\"", {3, 4}},
        // $: contained in, case-sensitive; an empty left side is false
        {"\"COMM\" $ CODE", {1}},
        {"\"comm\" $ CODE", {4}},
        {"\"\" $ CODE", {}},
        {"NOTE $ \"xyz\"", {4}},
        // precedence: NOT over AND over OR; null logicals are neither true nor false
        {"SERVERNAME=\"HOST2\" OR SERVERNAME=\"HOST1\" AND INACTIVE", {3, 4}},
        {".NOT. INACTIVE .AND. QTY = 0", {}},
        {"NOT INACTIVE", {1}},
        {"!INACTIVE OR INACTIVE", {1, 3, 4}},
        {"INACTIVE <> .T.", {1}},
        {"INACTIVE # NULL", {1, 3, 4}},
        {"NULL = INACTIVE", {2}},
        {"True", {1, 2, 3, 4}},
        {".F.", {}},
        // numbers, with division by zero giving null
        {"QTY * 2 + 1 > 10", {1}},
        {"-QTY > 0", {3}},
        {"QTY / 0 = NULL", {1, 2, 3, 4}},
        {"QTY / 2 = 2.5", {1}},
        // dates and texts read as dates
        {"DT = CTOD(\"11/26/2019\")", {1}},
        {"DT > \"11/25/2019\"", {1, 3}},
        {"DTOS(DT) = \"20191126\"", {1}},
        {"EMPTY(DT)", {2}},
        {"DT = \"13/45/2019\"", {}},
        // fields with "-" in their names
        {"PROD-TEST = \"P\"", {1, 4}},
        {"prod-test <> \"P\"", {2}},
        {"PROD-TEST = NULL", {3}},
        // functions
        {"UPPER(CODE) = \"KVCOMM2\"", {4}},
        {"LEFT(CODE, 2) == \"kv\"", {4}},
        {"RIGHT(CODE, 3) = \"HL7\"", {3}},
        {"SUBSTR(CODE, 3, 4) = \"COMM\"", {1}},
        {"SUBSTR(CODE, 3) = \"FAX\"", {2}},
        {"LEN(TRIM(NOTE)) = 3", {1}},
        {"LEN(NOTE) = 5", {1}},
        {"ALLTRIM(\"  x \") + NOTE = \"xx\"", {4}},
        {"VAL(\"12abc\") = 12", {1, 2, 3, 4}},
        {"STR(QTY, 5, 1) = \"  5.0\"", {1}},
        {"STR(QTY) = \"        -3\"", {3}},
        {"STR(QTY, 4, 1) = \"-2.5\"", {3}},
        {"IIF(INACTIVE, QTY, 0) = 0", {1, 2}},
        {"EMPTY(NOTE)", {2, 3}},
        {"EMPTY(QTY) AND EMPTY(INACTIVE)", {2}},
        {"CODE + SERVERNAME = \"KVFAXHOST1\"", {2}},
        {"NOTE - \"!\" = \"abc!\"", {1}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Both(text), expected) << text;
}

TEST(Expression, ValuesAndTypes) {
    // Values follow kSchema order. INACTIVE is a null logical, QTY is 2, and NOTE has a trailing
    // blank.
    RowRecord r;
    r.values = {ExprValue::OfText("KVCOMM"), ExprValue::OfText("H"), ExprValue::Null(ExprType::Logical),
                ExprValue::OfNumber(2), ExprValue::OfDate("2019-11-26"), ExprValue::OfText("a "), ExprValue::OfText("")};
    // For example, STR(QTY, 3) pads 2 to "  2", which gives "KVCOMM-  2". STR(123456, 3) fills its
    // width with asterisks when the number does not fit.
    const std::pair<const char*, std::string> texts[] = {
        {"CODE + \"-\" + STR(QTY, 3)", "KVCOMM-  2"},
        {"NOTE - \"b\"", "ab "},
        {"DTOS(DT)", "20191126"},
        {"STR(123456, 3)", "***"},
        {"STR(1.25, 6, 2)", "  1.25"},
        {"LOWER(LEFT(CODE, 0) + RIGHT(CODE, 99))", "kvcomm"},
        {"SUBSTR(CODE, -3, 2)", "KV"},
        {"SUBSTR(CODE, 10)", ""},
        {"\"a\\\"b\\\\c\"", "a\"b\\c"},
        {"'it''s'", "(error)"},
    };
    for (const auto& [text, expected] : texts) {
        try {
            const Expression e = Expression::Parse(text, kSchema);
            EXPECT_EQ(e.Type(), ExprType::Text) << text;
            EXPECT_EQ(e.Evaluate(r).text, expected) << text;
        } catch (const EExpressionError&) {
            EXPECT_EQ("(error)", expected) << text;
        }
    }
    // VAL reads -12.5 and ignores the trailing x, and LEN("KVCOMM") is 6, so the sum is -6.5.
    EXPECT_EQ(Expression::Parse("VAL(\" -12.5x\") + LEN(CODE)", kSchema).Evaluate(r).number, -6.5);
    EXPECT_EQ(Expression::Parse("VAL(\"abc\")", kSchema).Evaluate(r).number, 0);
    EXPECT_EQ(Expression::Parse(".5 + 1", kSchema).Evaluate(r).number, 1.5);
    EXPECT_TRUE(Expression::Parse("INACTIVE", kSchema).Evaluate(r).null);
    EXPECT_EQ(Expression::Parse("CTOD(\"2/29/2020\")", kSchema).Evaluate(r).text, "2020-02-29");
    EXPECT_TRUE(Expression::Parse("CTOD(\"04/31/2019\")", kSchema).Evaluate(r).null);
    EXPECT_EQ(Expression::Parse("DTOS(CTOD(\"\"))", kSchema).Evaluate(r).text, "        ");
    // Indices are listed in order of first use, each once: QTY first, then INACTIVE.
    EXPECT_EQ(Expression::Parse("QTY > 1 OR INACTIVE OR QTY < 0", kSchema).FieldsUsed(), (std::vector<size_t>{3, 2}));
}

TEST(Expression, ErrorsNameThePositionAndWhatWasExpected) {
    const std::pair<const char*, const char*> cases[] = {
        {"(CODE = \"X\"", "Expression error at position 12: expected \")\" but found the end of the expression"},
        {"CODE = \"X", "Expression error at position 8: unterminated string, expected a closing \""},
        {"NOPE = 1", "Expression error at position 1: unknown field \"NOPE\""},
        {"CODE = 1", "Expression error at position 6: cannot compare Text with Number"},
        {"QTY $ CODE", "Expression error at position 1: expected a Text value before $, found Number"},
        {"CODE", "Expression error at position 1: a filter must be a logical expression, found Text"},
        {"NULL", "Expression error at position 1: NULL can only be compared with = or <>"},
        {"CODE < NULL", "Expression error at position 6: NULL can only be compared with = or <>"},
        {"FOO(1) = 1", "Expression error at position 1: unknown function \"FOO\""},
        {"LEFT(CODE) = \"\"", "Expression error at position 1: LEFT takes 2 arguments, found 1"},
        {"CODE = = \"x\"", "Expression error at position 8: expected a value but found \"=\""},
        {"   ", "Expression error at position 1: the expression is empty"},
        {"CODE = 'x' AND", "Expression error at position 15: expected a value but found the end of the expression"},
        {"QTY = 1 2", "Expression error at position 9: expected an operator but found \"2\""},
        {"CODE @ 1", "Expression error at position 6: unexpected character \"@\""},
        {".X. = 1", "Expression error at position 1: expected .T., .F., .AND., .OR. or .NOT."},
        {"INACTIVE < .T.", "Expression error at position 10: logical values can only be compared with = or <>"},
        {"NOT QTY", "Expression error at position 5: expected a Logical value after NOT, found Number"},
        {"IIF(INACTIVE, 1, \"x\") = 1", "Expression error at position 18: expected a Number value for IIF, found Text"},
        {"CODE = \"a\")", "Expression error at position 11: expected an operator but found \")\""},
        {"12abc = 1", "Expression error at position 3: expected an operator after the number"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(ErrorOf(text), message) << text;
}

TEST(Expression, HostileInputGivesAClearErrorQuickly) {
    // Each of these four inputs exceeds the nesting limit. Repeated parentheses, unary minus and !
    // all nest, and so does a long chain of +.
    const std::string deep = std::string(10000, '(') + "INACTIVE" + std::string(10000, ')');
    EXPECT_NE(ErrorOf(deep).find("nested more than 256 levels deep"), std::string::npos);
    EXPECT_NE(ErrorOf(std::string(10000, '-') + "1 = 1").find("nested more than"), std::string::npos);
    EXPECT_NE(ErrorOf(std::string(10000, '!') + "INACTIVE").find("nested more than"), std::string::npos);

    std::string sum = "QTY";
    while (sum.size() < 1000000) sum += "+1";
    EXPECT_NE(ErrorOf(sum + " = 1").find("nested more than"), std::string::npos);

    std::string garbage;
    std::mt19937 random(7);
    for (int i = 0; i < 1000000; ++i) garbage += static_cast<char>(random() % 256);
    // rfind with position 0 tests that the message starts with the prefix, whatever error the
    // random bytes cause.
    EXPECT_NE(ErrorOf(garbage).rfind("Expression error at position ", 0), std::string::npos);
    EXPECT_NE(ErrorOf("CODE = \"" + std::string(1000000, 'x')).find("unterminated"), std::string::npos);
}

// Text subtraction names each operand once in SQL: the SQL grows with the text, never faster, and
// both paths still agree on the result.
TEST_F(ExpressionFixture, SqlGrowsWithTheExpressionNotFaster) {
    // With one term, the filter is LEFT(CODE - CODE, 5) = 'KVFAX'. Only row 2 is expected to
    // match.
    for (const int terms : {1, 5, 17, 40}) {
        std::string text = "CODE";
        for (int i = 0; i < terms; ++i) text += " - CODE";
        const std::string filter = "LEFT(" + text + ", 5) = 'KVFAX'";
        // The SQL must stay under 40 times the filter's length for every term count.
        EXPECT_LT(Expression::ParseFilter(filter, kSchema).ToSql().sql.size(), 40 * filter.size()) << terms;
        if (terms <= 17) {  // deeper: SQLite's parser refuses it (a table then filters in C++)
            EXPECT_EQ(Both(filter), (std::set<long long>{2})) << terms;
        }
    }
}

// A 1 MB chain of conditions stays shallow: it parses and evaluates in C++; the SQL path
// refuses it with a clear error instead of keeping SQLite's planner busy for a minute.
TEST_F(ExpressionFixture, MegabyteChainParsesAndEvaluates) {
    // Each " OR QTY = 12345" adds 15 characters. Unlike a chain of +, the parser keeps this chain
    // shallow.
    std::string chain = "CODE = \"KVFAX\"";
    while (chain.size() < 1000000) chain += " OR QTY = 12345";
    const Expression e = Expression::ParseFilter(chain, kSchema);
    std::set<long long> evaluated;
    for (const auto& [id, record] : rows) {
        if (e.Matches(record)) evaluated.insert(id);
    }
    EXPECT_EQ(evaluated, (std::set<long long>{2}));
    try {
        e.ToSql();
        ADD_FAILURE() << "no error";
    } catch (const EExpressionError& error) {
        EXPECT_NE(std::string(error.what()).find("too long to run in the database"), std::string::npos);
    }

    // With 3000 terms, 14 + 3000 × 15 = 45014 characters, the filter still runs through SQL and
    // agrees.
    std::string shorter = "CODE = \"KVFAX\"";
    for (int i = 0; i < 3000; ++i) shorter += " OR QTY = 12345";
    EXPECT_EQ(Both(shorter), (std::set<long long>{2}));
}

TEST(Expression, BoundValuesNeverBecomeSql) {
    const Expression e = Expression::ParseFilter("CODE = \"x' OR 1=1 --\" OR NOTE = 'a\"b'", kSchema);
    const SqlFragment f = e.ToSql();
    // The quoted text must not appear in the SQL at all.
    EXPECT_EQ(f.sql.find("1=1"), std::string::npos);
    ASSERT_EQ(f.params.size(), 2u);
    // Parameters follow the order of the literals in the text, one for each.
    EXPECT_EQ(std::get<std::string>(f.params[0]), "x' OR 1=1 --");
}
