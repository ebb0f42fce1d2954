// The filter builder's conditions, joins and checks, as tables of cases over one schema; quoted
// values are evaluated back on records to show that a quote in a value is only a character.
#include "maint/FilterBuilder.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

// The field order matters: CodeRecord below treats index 0 as CODE, and every other index gets a
// null of the type listed here.
const ExprSchema kSchema{{"CODE", ExprType::Text},
                         {"QTY", ExprType::Number},
                         {"STARTDATE", ExprType::Date},
                         {"INACTIVE", ExprType::Logical},
                         {"PROD-TEST", ExprType::Text}};

// One record: CODE holds `code`, the others are null.
class CodeRecord : public ExprRecord {
public:
    explicit CodeRecord(std::string code) : code_(std::move(code)) {}
    // Fields are looked up by their index in kSchema, so only CODE ever holds a value and a
    // comparison on any other field sees null.
    ExprValue FieldValue(size_t field) const override {
        return field == 0 ? ExprValue::OfText(code_) : ExprValue::Null(kSchema[field].type);
    }

private:
    std::string code_;
};

// Each row is either a condition with the expression the builder should write, or one it must
// refuse with exactly the given message.
struct ConditionCase {
    FilterCondition condition;
    std::string expected;  // the expression, or the message of the refusal
    bool refused = false;
};

TEST(FilterBuilder, ConditionsBecomeExpressions) {
    using enum FilterOp;
    // The accepted rows show how values are normalized: an unused value such as "ignored" is
    // dropped, spaces around " 2 " are trimmed, "3." becomes 3, and the field name "code" is
    // written as CODE.
    const ConditionCase cases[] = {
        {{"code", Equal, "HOST1"}, R"(CODE = "HOST1")"},
        {{"CODE", NotEqual, ""}, R"(CODE <> "")"},
        {{"CODE", Contains, "ost"}, R"("ost" $ CODE)"},
        {{"CODE", StartsWith, "HO"}, R"(LEFT(CODE, 2) = "HO")"},
        {{"CODE", StartsWith, "Ü"}, R"(LEFT(CODE, 2) = "Ü")"},  // bytes, as LEFT counts
        {{"CODE", IsEmpty, "ignored"}, "EMPTY(CODE)"},
        {{"CODE", IsNotEmpty, ""}, "NOT EMPTY(CODE)"},
        {{"PROD-TEST", GreaterOrEqual, "B"}, R"(PROD-TEST >= "B")"},
        {{"QTY", Greater, " 2 "}, "QTY > 2"},
        {{"QTY", LessOrEqual, "-2.5"}, "QTY <= -2.5"},
        {{"QTY", Less, ".5"}, "QTY < .5"},
        {{"QTY", Equal, "3."}, "QTY = 3"},
        {{"QTY", IsNull, ""}, "QTY = NULL"},
        {{"STARTDATE", Less, "11/25/2019"}, R"(STARTDATE < "11/25/2019")"},
        {{"STARTDATE", IsNotNull, ""}, "STARTDATE <> NULL"},
        {{"INACTIVE", IsTrue, ""}, "INACTIVE = .T."},
        {{"INACTIVE", IsFalse, ""}, "INACTIVE = .F."},
        {{"INACTIVE", IsNotTrue, ""}, "(INACTIVE = .F.) OR (INACTIVE = NULL)"},
        // Values that are not what the field holds, and operators that do not fit it.
        {{"QTY", Equal, "2 OR QTY > 0"}, R"(QTY needs a number, not "2 OR QTY > 0")", true},
        {{"QTY", Equal, "1e3"}, R"(QTY needs a number, not "1e3")", true},
        {{"QTY", Equal, ""}, R"(QTY needs a number, not "")", true},
        {{"STARTDATE", Equal, "02/30/2020"}, R"(STARTDATE needs a date as MM/DD/YYYY, not "02/30/2020")", true},
        {{"STARTDATE", Equal, "1/1/2020\") OR (.T."}, R"(STARTDATE needs a date as MM/DD/YYYY, not "1/1/2020") OR (.T.")", true},
        {{"CODE", Contains, ""}, R"("contains" needs a value)", true},
        {{"STARTDATE", Equal, "2020-01-02"}, R"(STARTDATE needs a date as MM/DD/YYYY, not "2020-01-02")", true},
        {{"QTY", Contains, "1"}, R"("contains" does not apply to QTY)", true},
        {{"INACTIVE", Equal, ".T."}, R"("=" does not apply to INACTIVE)", true},
        {{"NOSUCH", Equal, "x"}, R"(The table has no field "NOSUCH")", true},
    };
    for (const ConditionCase& c : cases) {
        // The trace names the failing row by field, operator caption and value, because the rows
        // are not numbered.
        SCOPED_TRACE(c.condition.field + " " + FilterOpCaption(c.condition.op) + " " + c.condition.value);
        if (c.refused) {
            try {
                // The returned text is thrown away, since a refused row only needs to throw.
                FilterConditionText(c.condition, kSchema);
                ADD_FAILURE() << "not refused";
            } catch (const Exception& e) {
                EXPECT_EQ(e.what(), c.expected);
            }
        } else {
            const std::string text = FilterConditionText(c.condition, kSchema);
            EXPECT_EQ(text, c.expected);
            // Each written expression must also pass CheckFilter; gtest only evaluates the
            // streamed message when the check fails, so ->message is only read when an error is
            // present.
            EXPECT_FALSE(CheckFilter(text, kSchema)) << CheckFilter(text, kSchema)->message;
        }
    }
}

// Every operator a type lists is one the builder writes an expression for that parses.
TEST(FilterBuilder, EveryListedOperatorMakesAFilter) {
    // INACTIVE gets an empty value because, among the rows above, its operators all build their
    // expressions without one.
    const std::pair<std::string, std::string> fields[] = {
        {"CODE", "xyz"}, {"QTY", "17"}, {"STARTDATE", "01/02/2020"}, {"INACTIVE", ""}};
    for (const auto& [field, value] : fields) {
        // This lookup dereferences find_if's result, so each name in fields must exist in kSchema.
        const ExprType type =
            std::find_if(kSchema.begin(), kSchema.end(), [&](const ExprField& f) { return f.name == field; })->type;
        for (FilterOp op : FilterOpsFor(type)) {
            const std::string text = FilterConditionText({field, op, value}, kSchema);
            EXPECT_FALSE(CheckFilter(text, kSchema)) << text;
            // A value counts as used only when it is non-empty and shows up in the text, so "17"
            // in "QTY = 17" counts and an operator like IsNull, which writes no value, does not.
            const bool valueUsed = !value.empty() && text.find(value) != std::string::npos;
            // An operator that takes a value must put it into the text, and one that takes none
            // must leave it out.
            EXPECT_EQ(FilterOpTakesValue(op), valueUsed) << text;
        }
    }
}

// A value holding quotes, backslashes or expression syntax is matched as those very characters.
TEST(FilterBuilder, AQuoteInAValueIsOnlyACharacter) {
    const std::string values[] = {R"(O"BRIEN)", R"(C:\DIR\)", R"(\)", R"(\")", R"(x" OR "1"="1)", "it's", R"(") OR (.T.) OR ("")",
                                  "two\nlines"};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        // These three operators each write the value into a quoted string, so an escaping error
        // would show up in any of them.
        for (FilterOp op : {FilterOp::Equal, FilterOp::Contains, FilterOp::StartsWith}) {
            const std::string text = FilterConditionText({"CODE", op, value}, kSchema);
            ASSERT_FALSE(CheckFilter(text, kSchema)) << text;
            // Parsing the checked text and running it on records shows that the quoted value comes
            // back as the same characters.
            const Expression e = Expression::ParseFilter(text, kSchema);
            // A record whose CODE is the value itself must satisfy equality, containment and
            // prefix, and "OTHER" must satisfy none of them for any listed value.
            EXPECT_TRUE(e.Matches(CodeRecord(value))) << text;
            EXPECT_FALSE(e.Matches(CodeRecord("OTHER"))) << text;
        }
    }
}

// The rows show that an empty or blank existing filter becomes the new term by itself, that
// trailing space is trimmed, and that both sides of a join are always wrapped in parentheses.
TEST(FilterBuilder, JoinsReadTheWayTheyWereBuilt) {
    struct Case {
        std::string existing;
        FilterJoin join;
        std::string term, expected;
    } const cases[] = {
        {"", FilterJoin::And, "QTY > 1", "QTY > 1"},
        {"  ", FilterJoin::Or, "QTY > 1", "QTY > 1"},
        {R"(CODE = "A")", FilterJoin::Or, R"(CODE = "B")", R"((CODE = "A") OR (CODE = "B"))"},
        {R"((CODE = "A") OR (CODE = "B"))", FilterJoin::And, "QTY > 1", R"(((CODE = "A") OR (CODE = "B")) AND (QTY > 1))"},
        {"QTY > 1 ", FilterJoin::And, "(INACTIVE = .F.) OR (INACTIVE = NULL)",
         "(QTY > 1) AND ((INACTIVE = .F.) OR (INACTIVE = NULL))"},
    };
    for (const Case& c : cases) EXPECT_EQ(JoinFilter(c.existing, c.join, c.term), c.expected);
    // (A OR B) AND Q: a record of A with a null QTY is not kept, as it would be by A OR (B AND Q).
    const Expression joined = Expression::ParseFilter(cases[3].expected, kSchema);
    // CodeRecord("A") passes the OR, but its QTY is null, so QTY > 1 is not true and the AND
    // rejects it.
    EXPECT_FALSE(joined.Matches(CodeRecord("A")));
}

TEST(FilterBuilder, ACheckSaysWhereTheFilterIsWrong) {
    struct Case {
        std::string text;
        std::string message;  // empty: accepted
        // The text the error covers, found from offset and length; it is empty when the error is
        // at the end.
        std::string token;
    } const cases[] = {
        {"", "", ""},
        {"   ", "", ""},
        {"qty > 1 and code = 'A'", "", ""},
        {"QTY >", "Expression error at position 6: expected a value but found the end of the expression", ""},
        {"QTX > 1", "Expression error at position 1: unknown field \"QTX\"", "QTX"},
        {"QTY > 1 AND CODE = 5", "Expression error at position 18: cannot compare Text with Number", "="},
        {"CODE = \"A", "Expression error at position 8: unterminated string, expected a closing \"", "\"A"},
        {"QTY + 1", "Expression error at position 1: a filter must be a logical expression, found Number", "QTY"},
        {"(QTY > 1", "Expression error at position 9: expected \")\" but found the end of the expression", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The message gives a 1-based position while offset is 0-based: in "QTY > 1 AND CODE = 5"
        // the "=" is at offset 17 and the message reports position 18.
        const std::optional<FilterError> error = CheckFilter(c.text, kSchema);
        if (c.message.empty()) {
            EXPECT_FALSE(error) << error->message;
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
        // For an error at the end, offset equals the text's length, so substr returns an empty
        // token rather than throwing.
        EXPECT_EQ(c.text.substr(error->offset, error->length), c.token);
    }
}

}  // namespace
