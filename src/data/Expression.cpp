/*
 * Parses xBase-style expression text against a schema of typed fields into a tree of shared,
 * read-only nodes, checking types as it parses. It then either evaluates that tree for a record in
 * C++, using SQL's three-valued null logic, or writes it as parameterized SQL for SQLite or
 * PostgreSQL. Lexer hands tokens to a recursive-descent Parser, which builds every node through
 * Make, so tree height stays within kMaxHeight. Eval walks the finished tree, and SqlWriter turns
 * it into SQL text plus an ordered parameter list. Expression::Parse or ParseFilter must come
 * first; the other Expression methods only read the root it keeps.
 */
#include "data/Expression.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "util/DateText.h"
#include "util/StrUtil.h"

namespace kv {

// Gives the names used in parse error messages; the "?" after the switch covers a value outside
// the enumeration.
const char* ExprTypeName(ExprType type) {
    switch (type) {
        case ExprType::Logical: return "Logical";
        case ExprType::Text: return "Text";
        case ExprType::Number: return "Number";
        case ExprType::Date: return "Date";
    }
    return "?";
}

// --- The tree --------------------------------------------------------------------------------

enum class NodeKind { Field, Literal, NullLiteral, IsNull, Not, Negate, And, Or, Compare, Contains, Add, Subtract,
                      Multiply, Divide, Call };
// Comparison operators, in the order of the kOps text table in SqlWriter::Emit, which is indexed
// by this enum's value: reordering one without the other writes the wrong SQL operator.
enum class CompareOp { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };
// TRIM and RTRIM both parse to Trim (see kFunctions), so there is no separate RTRIM entry.
enum class Function { Upper, Lower, Trim, Ltrim, Alltrim, Left, Right, Substr, Len, Val, Str, Dtos, Ctod, Empty, Iif };

using NodePtr = std::shared_ptr<const ExprNode>;

// One node type for every kind, and which members count depends on kind: field and fieldName for
// Field, value for Literal, op for Compare, negated for IsNull, function for Call. Operands are in
// args (two for binary kinds, two or more for And/Or). type is the result type fixed at parse
// time, and both Eval and SqlWriter rely on it.
struct ExprNode {
    NodeKind kind = NodeKind::Literal;
    ExprType type = ExprType::Logical;
    // 1-based character position in the source text, reported by errors raised after parsing (SQL
    // writing, NotOnServer).
    size_t position = 0;
    size_t height = 1;  // longest path to a leaf; bounds every recursion over the tree
    // Index into the schema the expression was parsed with, and so into the record handed to Eval.
    size_t field = 0;
    ExprValue value;
    CompareOp op = CompareOp::Equal;
    bool negated = false;  // IsNull: "<> NULL"
    Function function = Function::Upper;
    std::string fieldName;
    std::vector<NodePtr> args;
};

namespace {

// Caps both node height (checked in Make) and parser recursion (DepthGuard). Eval,
// SqlWriter::Emit, CountNodes and the collectors all recurse over the tree, so this bound also
// keeps their stack depth in check.
constexpr size_t kMaxHeight = 256;
// SQL of a filter beyond this size is not worth SQLite's parse and plan; the C++ evaluator runs it.
constexpr size_t kMaxSqlBytes = 1000000;

// --- Shared value rules ----------------------------------------------------------------------

std::string RtrimSpaces(const std::string& s) {
    // Only the space character is removed; tabs and other blanks stay. Example: "AB  " gives "AB".
    size_t end = s.size();
    while (end > 0 && s[end - 1] == ' ') --end;
    return s.substr(0, end);
}

// Byte order with trailing blanks ignored (SQLite's RTRIM collation).
int CompareTexts(const std::string& a, const std::string& b) {
    // std::string::compare orders bytes as memcmp would. "AB " and "AB" compare equal (0), and
    // "AB" sorts before "AC". Dates use the same rule: as ISO "YYYY-MM-DD" text, byte order is
    // date order.
    return RtrimSpaces(a).compare(RtrimSpaces(b));
}

// The clamp to ±1e15 keeps the truncated value inside long long before the cast. Truncation goes
// toward zero: 2.9 gives 2 and -2.9 gives -2.
long long WholeNumber(double x) { return static_cast<long long>(std::trunc(std::clamp(x, -1e15, 1e15))); }

}  // namespace

namespace exprfn {

// Null if either side is null. Example: "AB  " - "CD" gives "ABCD  ": the trimmed a, then b, then
// a's two trailing blanks.
ExprValue TextMinus(const ExprValue& a, const ExprValue& b) {
    if (a.null || b.null) return ExprValue::Null(ExprType::Text);
    const std::string trimmed = RtrimSpaces(a.text);  // xBase "-": a's trailing blanks go to the end
    return ExprValue::OfText(trimmed + b.text + a.text.substr(trimmed.size()));
}

// Counts go through WholeNumber, so LEFT("ABCDE", 2.7) gives "AB". A count of zero or less gives
// "", and a count past the end gives the whole text because substr clamps it.
ExprValue Left(const ExprValue& s, const ExprValue& n) {
    if (s.null || n.null) return ExprValue::Null(ExprType::Text);
    const long long count = WholeNumber(n.number);
    return ExprValue::OfText(count <= 0 ? std::string() : s.text.substr(0, static_cast<size_t>(count)));
}

// Like Left, but counted from the end through RightChars; a count of zero or less gives "".
ExprValue Right(const ExprValue& s, const ExprValue& n) {
    if (s.null || n.null) return ExprValue::Null(ExprType::Text);
    const long long count = WholeNumber(n.number);
    if (count <= 0) return ExprValue::OfText("");
    return ExprValue::OfText(RightChars(s.text, static_cast<size_t>(count)));
}

// The start is 1-based, and anything below 1 is read as 1. SUBSTR("ABCDE", 2, 3): from = 1, so the
// result is "BCD". SUBSTR("ABCDE", 0) starts at 0 and gives "ABCDE". A start past the end gives
// "". With no length, the rest of the text is taken.
ExprValue Substr(const ExprValue& s, const ExprValue& start, const ExprValue* length) {
    if (s.null || start.null || (length && length->null)) return ExprValue::Null(ExprType::Text);
    const long long from = std::max(WholeNumber(start.number), 1LL) - 1;
    if (from >= static_cast<long long>(s.text.size())) return ExprValue::OfText("");
    if (!length) return ExprValue::OfText(s.text.substr(static_cast<size_t>(from)));
    const long long count = WholeNumber(length->number);
    return ExprValue::OfText(count <= 0 ? std::string() : s.text.substr(static_cast<size_t>(from), static_cast<size_t>(count)));
}

// Reads the leading number only: spaces, an optional sign, digits, and an optional point with more
// digits; everything after is ignored. "  -12.5kg" gives the text "-12.5" and so -12.5. "abc", "-"
// or "." have no digit and give 0. "-.5" has a digit after the point and gives -0.5.
ExprValue Val(const ExprValue& s) {
    if (s.null) return ExprValue::Null(ExprType::Number);
    const std::string& t = s.text;
    size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    const size_t start = i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    const size_t digitsStart = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    }
    const std::string number = t.substr(start, i - start);
    const bool anyDigit = std::any_of(t.begin() + static_cast<long>(digitsStart), t.begin() + static_cast<long>(i),
                                      [](char c) { return c >= '0' && c <= '9'; });
    return ExprValue::OfNumber(anyDigit ? StrToFloatDef0(number) : 0.0);
}

// Width defaults to 10 and is clamped to 1..255; decimals default to 0 and are clamped to 0..15.
// STR(3.14159, 6, 2) gives "  3.14". A result wider than the width becomes all asterisks:
// STR(123456, 3) gives "***".
ExprValue Str(const ExprValue& n, const ExprValue* length, const ExprValue* decimals) {
    if (n.null || (length && length->null) || (decimals && decimals->null)) return ExprValue::Null(ExprType::Text);
    const long long width = std::clamp(length ? WholeNumber(length->number) : 10LL, 1LL, 255LL);
    const int places = static_cast<int>(std::clamp(decimals ? WholeNumber(decimals->number) : 0LL, 0LL, 15LL));
    // Halves round away from zero, as xBase does, not to even as printf would.
    const double scale = std::pow(10.0, places);
    // Example: 2.5 with 0 places rounds to 3 here, where "%.0f" alone would print "2".
    const double rounded = std::round(n.number * scale) / scale;
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", places, rounded);
    std::string text = buffer;
    // A negative value that rounds to zero loses its sign: STR(-0.004, 5, 2) prints "-0.00" and is
    // written " 0.00". snprintf always writes at least one character, so text[0] exists.
    if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);  // no "-0"
    if (text.size() > static_cast<size_t>(width)) return ExprValue::OfText(std::string(static_cast<size_t>(width), '*'));
    return ExprValue::OfText(PadLeft(text, static_cast<size_t>(width), ' '));
}

// Dates are held as "YYYY-MM-DD" (the form Ctod builds), so removing the dashes gives "YYYYMMDD".
// A null date gives eight blanks.
ExprValue Dtos(const ExprValue& d) {
    if (d.null) return ExprValue::OfText("        ");  // the blank date, as xBase writes it
    std::string t = d.text;
    t.erase(std::remove(t.begin(), t.end(), '-'), t.end());
    return ExprValue::OfText(t);
}

// Any conversion failure gives a null Date rather than an error: an empty result from
// NormalizeDate, a stoi exception, or a calendar-invalid day such as the 30th of February caught
// by ymd.ok().
ExprValue Ctod(const ExprValue& s) {
    if (s.null) return ExprValue::Null(ExprType::Date);
    try {
        const std::string date = NormalizeDate(s.text, "m/d/yy");
        if (date.empty()) return ExprValue::Null(ExprType::Date);
        using namespace std::chrono;
        // The offsets read the normalized text as "MM/DD/YYYY": month at 0, day at 3, year at 6.
        const year_month_day ymd{year{std::stoi(date.substr(6, 4))}, month{static_cast<unsigned>(std::stoi(date.substr(0, 2)))},
                                 day{static_cast<unsigned>(std::stoi(date.substr(3, 2)))}};
        if (!ymd.ok()) return ExprValue::Null(ExprType::Date);
        return ExprValue::OfDate(date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2));
    } catch (const std::exception&) {
        return ExprValue::Null(ExprType::Date);
    }
}

}  // namespace exprfn

namespace {

// --- Lexer -----------------------------------------------------------------------------------

enum class Tok { End, Ident, Number, String, True, False, Null, And, Or, Not, LParen, RParen, Comma, Plus, Minus,
                 // Eq and EqEq are separate tokens but both become CompareOp::Equal, so "=" and
                 // "==" behave the same.
                 Star, Slash, Dollar, Eq, EqEq, Ne, Lt, Le, Gt, Ge };

// The kind, source text and 1-based position of one token; an End token's position is one past the
// last character.
struct Token {
    Tok kind = Tok::End;
    std::string text;
    size_t position = 1;  // 1-based
};

// Every parse error goes through here, carrying the position both in the message and in the
// exception. Being [[noreturn]] lets value-returning functions end in a Fail call without a
// return.
[[noreturn]] void Fail(size_t position, const std::string& what) {
    throw EExpressionError("Expression error at position " + std::to_string(position) + ": " + what, position);
}

// Token text longer than 40 characters is cut and given "...", so a long string literal does not
// flood the message.
std::string Describe(const Token& t) {
    if (t.kind == Tok::End) return "the end of the expression";
    return "\"" + (t.text.size() > 40 ? t.text.substr(0, 40) + "..." : t.text) + "\"";
}

// ASCII letters and underscore only; a byte of 0x80 or above starts no identifier and ends in
// Operator's "unexpected character" error.
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Holds references to the text and schema, which must outlive it. Parser keeps both only for the
// duration of Expression::Parse.
class Lexer {
public:
    Lexer(const std::string& text, const ExprSchema& schema) : s_(text), schema_(schema) {}

    // Skips every byte up to and including the space (tab, CR, LF and other control bytes). The
    // unsigned char cast keeps bytes of 0x80 and above from counting as blanks. The order of the
    // tests matters: ".5" is a number because a digit follows the dot, while ".T." goes to Dotted.
    Token Next() {
        while (i_ < s_.size() && static_cast<unsigned char>(s_[i_]) <= ' ') ++i_;
        Token t;
        t.position = i_ + 1;
        if (i_ >= s_.size()) return t;
        const char c = s_[i_];
        if (c == '"' || c == '\'') return String(t, c);
        if (IsDigit(c) || (c == '.' && i_ + 1 < s_.size() && IsDigit(s_[i_ + 1]))) return Number(t);
        if (c == '.') return Dotted(t);
        if (IsIdentStart(c)) return Word(t);
        return Operator(t);
    }

private:
    // Example: the source "a\"b" in double quotes gives a"b. A backslash before any other
    // character is kept as it is. An unterminated string is reported at the opening quote.
    Token String(Token t, char quote) {
        ++i_;
        while (i_ < s_.size() && s_[i_] != quote) {
            // Inside double quotes \" is a quote and \\ a backslash; single quotes have no escapes.
            if (quote == '"' && s_[i_] == '\\' && i_ + 1 < s_.size() && (s_[i_ + 1] == '"' || s_[i_ + 1] == '\\')) ++i_;
            t.text += s_[i_++];
        }
        if (i_ >= s_.size()) Fail(t.position, "unterminated string, expected a closing " + std::string(1, quote));
        ++i_;
        t.kind = Tok::String;
        return t;
    }

    // A point is taken only when a digit follows it, so "1.AND." reads as the number 1 and then
    // .AND. A letter right after the digits, as in "12ab", is refused rather than split into a
    // number and a name.
    Token Number(Token t) {
        const size_t start = i_;
        while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
        if (i_ < s_.size() && s_[i_] == '.' && i_ + 1 < s_.size() && IsDigit(s_[i_ + 1])) {
            ++i_;
            while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
        }
        if (i_ < s_.size() && IsIdentStart(s_[i_])) Fail(i_ + 1, "expected an operator after the number");
        t.text = s_.substr(start, i_ - start);
        t.kind = Tok::Number;
        return t;
    }

    // .T. .F. .AND. .OR. .NOT.
    Token Dotted(Token t) {
        // The word between this dot and the next, matched without regard to case: ".and." is AND.
        // With no closing dot, or any other word, this fails. Dotted words may not contain blanks,
        // so ". T ." is refused.
        const size_t close = s_.find('.', i_ + 1);
        const std::string word = close == std::string::npos ? "" : UpperCase(s_.substr(i_ + 1, close - i_ - 1));
        static const std::pair<const char*, Tok> kWords[] = {
            {"T", Tok::True}, {"F", Tok::False}, {"AND", Tok::And}, {"OR", Tok::Or}, {"NOT", Tok::Not}};
        for (const auto& [name, kind] : kWords) {
            if (word == name) {
                t.text = s_.substr(i_, close - i_ + 1);
                t.kind = kind;
                i_ = close + 1;
                return t;
            }
        }
        Fail(t.position, "expected .T., .F., .AND., .OR. or .NOT.");
    }

    // The scan first takes letters, digits and underscores, and "-" is not among them.
    Token Word(Token t) {
        const size_t start = i_;
        while (i_ < s_.size() && IsIdentChar(s_[i_])) ++i_;
        // A declared field name may hold "-" (PROD-TEST): take the longest one that fits here.
        for (const ExprField& f : schema_) {
            // A hyphenated field only counts if it is longer than what has been matched so far.
            // Because i_ moves on every match, the longest fitting name wins whatever the schema
            // order. Example: with a field PROD-TEST, "prod-test > 0" reads PROD (4 characters)
            // and then extends to all 9. Once such a field exists, that text can never be read as
            // PROD minus TEST.
            if (f.name.find('-') == std::string::npos || f.name.size() <= i_ - start) continue;
            if (start + f.name.size() <= s_.size() && SameText(s_.substr(start, f.name.size()), f.name) &&
                (start + f.name.size() == s_.size() || !IsIdentChar(s_[start + f.name.size()]))) {
                i_ = start + f.name.size();
            }
        }
        t.text = s_.substr(start, i_ - start);
        const std::string upper = UpperCase(t.text);
        // Keywords are recognised in any case, and TRUE/FALSE sit beside .T./.F. A field named
        // like a keyword (AND, NULL) therefore cannot be referenced.
        t.kind = upper == "AND"     ? Tok::And
                 : upper == "OR"    ? Tok::Or
                 : upper == "NOT"   ? Tok::Not
                 : upper == "TRUE"  ? Tok::True
                 : upper == "FALSE" ? Tok::False
                 : upper == "NULL"  ? Tok::Null
                                    : Tok::Ident;
        return t;
    }

    // Two-character operators come first so "<=" is not read as "<" then "=", and "!=" is not read
    // as "!" then "=". "#" is another not-equal, and "!" alone is NOT.
    Token Operator(Token t) {
        static const std::pair<const char*, Tok> kOps[] = {
            {"==", Tok::EqEq}, {"<>", Tok::Ne}, {"!=", Tok::Ne}, {"<=", Tok::Le}, {">=", Tok::Ge},
            {"=", Tok::Eq},    {"#", Tok::Ne},  {"<", Tok::Lt},  {">", Tok::Gt},  {"!", Tok::Not},
            {"(", Tok::LParen}, {")", Tok::RParen}, {",", Tok::Comma}, {"+", Tok::Plus}, {"-", Tok::Minus},
            {"*", Tok::Star},  {"/", Tok::Slash}, {"$", Tok::Dollar}};
        for (const auto& [text, kind] : kOps) {
            const size_t n = std::strlen(text);
            if (s_.compare(i_, n, text) == 0) {
                t.text = text;
                t.kind = kind;
                i_ += n;
                return t;
            }
        }
        Fail(t.position, "unexpected character \"" + std::string(1, s_[i_]) + "\"");
    }

    const std::string& s_;
    const ExprSchema& schema_;
    size_t i_ = 0;
};

// --- Parser ----------------------------------------------------------------------------------

struct FunctionInfo {
    // One entry per name accepted in a call; minArgs and maxArgs bound the argument count that
    // ParseCall checks.
    const char* name;
    Function function;
    size_t minArgs, maxArgs;
};

// Searched without regard to case. If a name were listed twice, ParseCall's loop would keep the
// last match.
constexpr FunctionInfo kFunctions[] = {
    {"UPPER", Function::Upper, 1, 1},  {"LOWER", Function::Lower, 1, 1},   {"TRIM", Function::Trim, 1, 1},
    {"RTRIM", Function::Trim, 1, 1},   {"LTRIM", Function::Ltrim, 1, 1},   {"ALLTRIM", Function::Alltrim, 1, 1},
    {"LEFT", Function::Left, 2, 2},    {"RIGHT", Function::Right, 2, 2},   {"SUBSTR", Function::Substr, 2, 3},
    {"LEN", Function::Len, 1, 1},      {"VAL", Function::Val, 1, 1},       {"STR", Function::Str, 1, 3},
    {"DTOS", Function::Dtos, 1, 1},    {"CTOD", Function::Ctod, 1, 1},     {"EMPTY", Function::Empty, 1, 1},
    {"IIF", Function::Iif, 3, 3},
};

// Recursive descent with one token of lookahead in current_. Precedence from loosest to tightest:
// OR, AND, NOT, comparison, + and -, * and /, unary sign, primary. The constructor reads the first
// token, so current_ is valid before any Parse method runs.
class Parser {
public:
    Parser(const std::string& text, const ExprSchema& schema) : lexer_(text, schema), schema_(schema) { Advance(); }

    // The whole text must be consumed: "A = 1 B" fails at B. A bare NULL as the whole expression
    // is refused.
    NodePtr ParseAll() {
        NodePtr root = ParseOr();
        if (current_.kind != Tok::End) Fail(current_.position, "expected an operator but found " + Describe(current_));
        RequireValue(root);
        return root;
    }

private:
    void Advance() { current_ = lexer_.Next(); }

    bool Accept(Tok kind) {
        if (current_.kind != kind) return false;
        Advance();
        return true;
    }

    // The height is one more than the tallest argument, so a leaf has 1 and NOT(leaf) has 2.
    // Checking it here means no tree taller than kMaxHeight ever exists.
    static std::shared_ptr<ExprNode> Make(NodeKind kind, ExprType type, size_t position, std::vector<NodePtr> args = {}) {
        auto node = std::make_shared<ExprNode>();
        node->kind = kind;
        node->type = type;
        node->position = position;
        node->args = std::move(args);
        for (const NodePtr& a : node->args) node->height = std::max(node->height, a->height + 1);
        if (node->height > kMaxHeight) {
            Fail(position, "the expression is nested more than " + std::to_string(kMaxHeight) + " levels deep");
        }
        return node;
    }

    // A NULL literal is only valid as a direct operand of =, == or <>, which MakeComparison turns
    // into IsNull. Everywhere else this check refuses it.
    static void RequireValue(const NodePtr& node) {
        if (node->kind == NodeKind::NullLiteral) Fail(node->position, "NULL can only be compared with = or <>");
    }

    // Checks the type decided at parse time. The context text completes the message, as in
    // "expected a Number value after \"-\", found Text".
    static void Require(const NodePtr& node, ExprType type, const char* context) {
        RequireValue(node);
        if (node->type != type) {
            Fail(node->position, std::string("expected a ") + ExprTypeName(type) + " value " + context + ", found " +
                                     ExprTypeName(node->type));
        }
    }

    // A nesting guard for the recursive descent itself (parentheses, NOT, unary minus).
    struct DepthGuard {
        // Make bounds node height, but parentheses and a unary "+" create no nodes, so "((((x))))"
        // would recurse without growing the tree. This counter bounds the recursion itself, and
        // the destructor undoes the count even when Fail throws.
        explicit DepthGuard(Parser& p) : parser(p) {
            if (++parser.depth_ > kMaxHeight) {
                Fail(parser.current_.position, "the expression is nested more than " + std::to_string(kMaxHeight) +
                                                   " levels deep");
            }
        }
        ~DepthGuard() { --parser.depth_; }
        Parser& parser;
    };

    // Collects every operand at one level into a single n-ary node: "A OR B OR C" becomes one Or
    // node of height 2 instead of a nested chain. A single operand passes through untouched, with
    // its own type, so the Logical check only applies to real chains.
    NodePtr ParseChain(Tok op, NodeKind kind, NodePtr (Parser::*operand)()) {
        const size_t position = current_.position;
        std::vector<NodePtr> operands = {(this->*operand)()};
        while (current_.kind == op) {
            Advance();
            operands.push_back((this->*operand)());
        }
        if (operands.size() == 1) return operands.front();
        const char* context = kind == NodeKind::And ? "for AND" : "for OR";
        for (const NodePtr& o : operands) Require(o, ExprType::Logical, context);
        // n-ary, so that a long chain stays shallow
        return Make(kind, ExprType::Logical, position, std::move(operands));
    }

    NodePtr ParseOr() { return ParseChain(Tok::Or, NodeKind::Or, &Parser::ParseAnd); }
    NodePtr ParseAnd() { return ParseChain(Tok::And, NodeKind::And, &Parser::ParseNot); }

    // NOT binds looser than comparison: "NOT A = B" is NOT (A = B). The recursion handles "NOT NOT
    // x", counted by DepthGuard.
    NodePtr ParseNot() {
        if (current_.kind != Tok::Not) return ParseComparison();
        const size_t position = current_.position;
        DepthGuard guard(*this);
        Advance();
        NodePtr operand = ParseNot();
        Require(operand, ExprType::Logical, "after NOT");
        return Make(NodeKind::Not, ExprType::Logical, position, {operand});
    }

    // "$" ranks with the comparisons: "A $ B" is a containment test with the same precedence as
    // "=".
    static bool IsComparison(Tok t) {
        return t == Tok::Eq || t == Tok::EqEq || t == Tok::Ne || t == Tok::Lt || t == Tok::Le || t == Tok::Gt ||
               t == Tok::Ge || t == Tok::Dollar;
    }

    // Left-associative, so "A = B = C" compares the Logical result of A = B with C, which the type
    // check refuses unless C is Logical.
    NodePtr ParseComparison() {
        NodePtr left = ParseAdditive();
        while (IsComparison(current_.kind)) {
            const Token op = current_;
            Advance();
            NodePtr right = ParseAdditive();
            left = MakeComparison(op, left, right);
        }
        return left;
    }

    // Null cases come first. "NULL = NULL" folds to a true literal and "NULL <> NULL" to false. "X
    // = NULL" or "NULL <> X" becomes an IsNull node on X. Ordering against NULL is refused, and so
    // is "$", which is not an equality.
    NodePtr MakeComparison(const Token& op, NodePtr left, NodePtr right) {
        const bool leftNull = left->kind == NodeKind::NullLiteral, rightNull = right->kind == NodeKind::NullLiteral;
        const bool equality = op.kind == Tok::Eq || op.kind == Tok::EqEq || op.kind == Tok::Ne;
        if (leftNull || rightNull) {
            if (!equality) Fail(op.position, "NULL can only be compared with = or <>");
            if (leftNull && rightNull) {
                auto literal = Make(NodeKind::Literal, ExprType::Logical, op.position);
                literal->value = ExprValue::OfLogical(op.kind != Tok::Ne);
                return literal;
            }
            auto node = Make(NodeKind::IsNull, ExprType::Logical, op.position, {leftNull ? right : left});
            node->negated = op.kind == Tok::Ne;
            return node;
        }
        if (op.kind == Tok::Dollar) {
            Require(left, ExprType::Text, "before $");
            Require(right, ExprType::Text, "after $");
            return Make(NodeKind::Contains, ExprType::Logical, op.position, {left, right});
        }
        // A text compared with a date is read as a date ("MM/DD/YYYY").
        if (left->type == ExprType::Date && right->type == ExprType::Text) right = ToDate(right);
        // Only a Text beside a Date is converted, on either side. Any other type mismatch is
        // reported with both type names.
        if (left->type == ExprType::Text && right->type == ExprType::Date) left = ToDate(left);
        if (left->type != right->type) {
            Fail(op.position, std::string("cannot compare ") + ExprTypeName(left->type) + " with " + ExprTypeName(right->type));
        }
        if (left->type == ExprType::Logical && !equality) Fail(op.position, "logical values can only be compared with = or <>");
        auto node = Make(NodeKind::Compare, ExprType::Logical, op.position, {left, right});
        // Eq and EqEq both fall through to Equal.
        node->op = op.kind == Tok::Ne   ? CompareOp::NotEqual
                   : op.kind == Tok::Lt ? CompareOp::Less
                   : op.kind == Tok::Le ? CompareOp::LessEqual
                   : op.kind == Tok::Gt ? CompareOp::Greater
                   : op.kind == Tok::Ge ? CompareOp::GreaterEqual
                                        : CompareOp::Equal;
        return node;
    }

    // CTOD of a text; a constant text is converted now, so the database compares with a value.
    NodePtr ToDate(const NodePtr& text) {
        // A text literal is converted now, so SQL binds a date value instead of calling a
        // conversion. Text that is not a valid date becomes a null Date literal, and any
        // comparison with it is null, so no record matches.
        if (text->kind == NodeKind::Literal) {
            auto literal = Make(NodeKind::Literal, ExprType::Date, text->position);
            literal->value = exprfn::Ctod(text->value);
            return literal;
        }
        auto call = Make(NodeKind::Call, ExprType::Date, text->position, {text});
        call->function = Function::Ctod;
        return call;
    }

    // Both operands must be Text (concatenation or xBase minus) or both Number, and the node takes
    // the left operand's type. Date arithmetic such as a date plus a number is refused.
    NodePtr ParseAdditive() {
        NodePtr left = ParseMultiplicative();
        while (current_.kind == Tok::Plus || current_.kind == Tok::Minus) {
            const Token op = current_;
            Advance();
            NodePtr right = ParseMultiplicative();
            RequireValue(left);
            RequireValue(right);
            const bool texts = left->type == ExprType::Text && right->type == ExprType::Text;
            const bool numbers = left->type == ExprType::Number && right->type == ExprType::Number;
            if (!texts && !numbers) {
                Fail(op.position, std::string("cannot apply \"") + op.text + "\" to " + ExprTypeName(left->type) + " and " +
                                      ExprTypeName(right->type));
            }
            left = Make(op.kind == Tok::Plus ? NodeKind::Add : NodeKind::Subtract, left->type, op.position, {left, right});
        }
        return left;
    }

    // Only numbers multiply and divide. Division by zero is not caught here; it gives null at
    // evaluation.
    NodePtr ParseMultiplicative() {
        NodePtr left = ParseUnary();
        while (current_.kind == Tok::Star || current_.kind == Tok::Slash) {
            const Token op = current_;
            Advance();
            NodePtr right = ParseUnary();
            Require(left, ExprType::Number, ("before \"" + op.text + "\"").c_str());
            Require(right, ExprType::Number, ("after \"" + op.text + "\"").c_str());
            left = Make(op.kind == Tok::Star ? NodeKind::Multiply : NodeKind::Divide, ExprType::Number, op.position,
                        {left, right});
        }
        return left;
    }

    // A unary "+" checks that the operand is a Number and then returns it unchanged with no new
    // node. "--x" nests two Negate nodes.
    NodePtr ParseUnary() {
        if (current_.kind != Tok::Minus && current_.kind != Tok::Plus) return ParsePrimary();
        const Token op = current_;
        DepthGuard guard(*this);
        Advance();
        NodePtr operand = ParseUnary();
        Require(operand, ExprType::Number, ("after \"" + op.text + "\"").c_str());
        if (op.kind == Tok::Plus) return operand;
        return Make(NodeKind::Negate, ExprType::Number, op.position, {operand});
    }

    // Parentheses return the inner node itself, and later SQL writing adds its own parentheses
    // everywhere. A NULL literal is typed Logical only as a placeholder; RequireValue stops it
    // anywhere but an equality.
    NodePtr ParsePrimary() {
        const Token t = current_;
        switch (t.kind) {
            case Tok::Number: {
                Advance();
                auto node = Make(NodeKind::Literal, ExprType::Number, t.position);
                node->value = ExprValue::OfNumber(StrToFloatDef0(t.text));
                return node;
            }
            case Tok::String: {
                Advance();
                auto node = Make(NodeKind::Literal, ExprType::Text, t.position);
                node->value = ExprValue::OfText(t.text);
                return node;
            }
            case Tok::True:
            case Tok::False: {
                Advance();
                auto node = Make(NodeKind::Literal, ExprType::Logical, t.position);
                node->value = ExprValue::OfLogical(t.kind == Tok::True);
                return node;
            }
            case Tok::Null:
                Advance();
                return Make(NodeKind::NullLiteral, ExprType::Logical, t.position);
            case Tok::LParen: {
                DepthGuard guard(*this);
                Advance();
                NodePtr inner = ParseOr();
                if (!Accept(Tok::RParen)) Fail(current_.position, "expected \")\" but found " + Describe(current_));
                return inner;
            }
            case Tok::Ident:
                Advance();
                // A name directly followed by "(" is a function call; otherwise it must be a
                // field.
                if (current_.kind == Tok::LParen) return ParseCall(t);
                return FieldNode(t);
            default:
                Fail(t.position, "expected a value but found " + Describe(t));
        }
    }

    // Fields match without regard to case, and the first match in schema order wins. fieldName
    // keeps the schema's spelling, which SQL quotes.
    NodePtr FieldNode(const Token& t) {
        for (size_t i = 0; i < schema_.size(); ++i) {
            if (SameText(schema_[i].name, t.text)) {
                auto node = Make(NodeKind::Field, schema_[i].type, t.position);
                node->field = i;
                node->fieldName = schema_[i].name;
                return node;
            }
        }
        Fail(t.position, "unknown field \"" + t.text + "\"");
    }

    // Arguments are parsed as complete expressions, and their count is checked only after the
    // closing ")", with the error placed at the function name. Each function then checks its
    // argument types and sets its result type, which is Text unless set otherwise.
    NodePtr ParseCall(const Token& name) {
        const FunctionInfo* info = nullptr;
        for (const FunctionInfo& f : kFunctions) {
            if (SameText(f.name, name.text)) info = &f;
        }
        if (!info) Fail(name.position, "unknown function \"" + name.text + "\"");
        DepthGuard guard(*this);
        Advance();  // "("
        std::vector<NodePtr> args;
        if (current_.kind != Tok::RParen) {
            do {
                args.push_back(ParseOr());
            } while (Accept(Tok::Comma));
        }
        if (!Accept(Tok::RParen)) Fail(current_.position, "expected \",\" or \")\" but found " + Describe(current_));
        if (args.size() < info->minArgs || args.size() > info->maxArgs) {
            Fail(name.position, std::string(info->name) + " takes " + std::to_string(info->minArgs) +
                                    (info->maxArgs != info->minArgs ? " to " + std::to_string(info->maxArgs) : "") +
                                    " arguments, found " + std::to_string(args.size()));
        }
        const std::string context = std::string("for ") + info->name;
        ExprType result = ExprType::Text;
        switch (info->function) {
            case Function::Upper:
            case Function::Lower:
            case Function::Trim:
            case Function::Ltrim:
            case Function::Alltrim:
                Require(args[0], ExprType::Text, context.c_str());
                break;
            case Function::Left:
            case Function::Right:
            case Function::Substr:
                Require(args[0], ExprType::Text, context.c_str());
                for (size_t i = 1; i < args.size(); ++i) Require(args[i], ExprType::Number, context.c_str());
                break;
            case Function::Len:
            case Function::Val:
                Require(args[0], ExprType::Text, context.c_str());
                result = ExprType::Number;
                break;
            case Function::Str:
                for (const NodePtr& a : args) Require(a, ExprType::Number, context.c_str());
                break;
            case Function::Dtos:
                Require(args[0], ExprType::Date, context.c_str());
                break;
            case Function::Ctod:
                Require(args[0], ExprType::Text, context.c_str());
                // CTOD builds no Call node of its own: ToDate folds a literal argument into a Date
                // literal, and wraps anything else in a Ctod call.
                return ToDate(args[0]);
            case Function::Empty:
                RequireValue(args[0]);
                result = ExprType::Logical;
                break;
            // IIF needs a Logical condition, and its third argument must have the second's type,
            // which becomes the result type. So IIF(X, 1, "a") is refused at parse time.
            case Function::Iif:
                Require(args[0], ExprType::Logical, context.c_str());
                RequireValue(args[1]);
                Require(args[2], args[1]->type, context.c_str());
                result = args[1]->type;
                break;
        }
        auto node = Make(NodeKind::Call, result, name.position, std::move(args));
        node->function = info->function;
        return node;
    }

    Lexer lexer_;
    const ExprSchema& schema_;
    Token current_;
    size_t depth_ = 0;
};

// --- Evaluation ------------------------------------------------------------------------------

ExprValue Eval(const ExprNode& n, const ExprRecord& record);

// Builds a three-valued logical result: null when any input was null, otherwise the given value.
ExprValue Logical3(bool null, bool value) { return null ? ExprValue::Null(ExprType::Logical) : ExprValue::OfLogical(value); }

// A null on either side makes the comparison null, which a filter does not treat as a match. Text
// and Date use CompareTexts, numbers compare numerically, and logicals only support = and <>
// (enforced by the parser), so c is 0 or 1.
ExprValue EvalCompare(const ExprNode& n, const ExprRecord& record) {
    const ExprValue a = Eval(*n.args[0], record), b = Eval(*n.args[1], record);
    if (a.null || b.null) return ExprValue::Null(ExprType::Logical);
    int c = 0;
    switch (a.type) {
        case ExprType::Text:
        case ExprType::Date: c = CompareTexts(a.text, b.text); break;
        case ExprType::Number: c = a.number < b.number ? -1 : a.number > b.number ? 1 : 0; break;
        case ExprType::Logical: c = a.logical == b.logical ? 0 : 1; break;
    }
    switch (n.op) {
        case CompareOp::Equal: return ExprValue::OfLogical(c == 0);
        case CompareOp::NotEqual: return ExprValue::OfLogical(c != 0);
        case CompareOp::Less: return ExprValue::OfLogical(c < 0);
        case CompareOp::LessEqual: return ExprValue::OfLogical(c <= 0);
        case CompareOp::Greater: return ExprValue::OfLogical(c > 0);
        case CompareOp::GreaterEqual: return ExprValue::OfLogical(c >= 0);
    }
    return ExprValue::Null(ExprType::Logical);
}

// Every argument is evaluated first, including both branches of IIF, so the branch not chosen
// still runs. optional gives a pointer for an argument that may be missing, so SUBSTR and STR can
// tell "absent" from a value.
ExprValue EvalCall(const ExprNode& n, const ExprRecord& record) {
    std::vector<ExprValue> a;
    a.reserve(n.args.size());
    for (const NodePtr& arg : n.args) a.push_back(Eval(*arg, record));
    auto optional = [&](size_t i) { return i < a.size() ? &a[i] : nullptr; };
    auto text = [&](auto transform) {
        return a[0].null ? ExprValue::Null(ExprType::Text) : ExprValue::OfText(transform(a[0].text));
    };
    switch (n.function) {
        case Function::Upper: return text([](const std::string& s) { return UpperCase(s); });
        case Function::Lower: return text([](const std::string& s) { return LowerCase(s); });
        case Function::Trim: return text(RtrimSpaces);
        // When the text is all blanks, find_first_not_of returns npos, which min turns into the
        // length, giving "".
        case Function::Ltrim: return text([](const std::string& s) { return s.substr(std::min(s.find_first_not_of(' '), s.size())); });
        case Function::Alltrim:
            return text([](const std::string& s) {
                const std::string r = RtrimSpaces(s);
                return r.substr(std::min(r.find_first_not_of(' '), r.size()));
            });
        case Function::Left: return exprfn::Left(a[0], a[1]);
        case Function::Right: return exprfn::Right(a[0], a[1]);
        case Function::Substr: return exprfn::Substr(a[0], a[1], optional(2));
        case Function::Len:
            // LEN counts bytes, not characters, and trailing blanks count too. The SQL forms also
            // count bytes (CAST AS BLOB, octet_length).
            return a[0].null ? ExprValue::Null(ExprType::Number) : ExprValue::OfNumber(static_cast<double>(a[0].text.size()));
        case Function::Val: return exprfn::Val(a[0]);
        case Function::Str: return exprfn::Str(a[0], optional(1), optional(2));
        case Function::Dtos: return exprfn::Dtos(a[0]);
        case Function::Ctod: return exprfn::Ctod(a[0]);
        // Null counts as empty. Text is empty when it holds only blanks, a number when it is zero,
        // a logical when it is false; a non-null date is never empty.
        case Function::Empty: {
            const ExprValue& v = a[0];
            if (v.null) return ExprValue::OfLogical(true);
            switch (v.type) {
                case ExprType::Text: return ExprValue::OfLogical(RtrimSpaces(v.text).empty());
                case ExprType::Number: return ExprValue::OfLogical(v.number == 0);
                case ExprType::Logical: return ExprValue::OfLogical(!v.logical);
                case ExprType::Date: return ExprValue::OfLogical(false);
            }
            return ExprValue::OfLogical(false);
        }
        case Function::Iif: return a[0].IsTrue() ? a[1] : a[2];
    }
    return ExprValue::Null(n.type);
}

// Eval and EvalNode call each other, so one of them has to be declared first.
ExprValue EvalNode(const ExprNode& n, const ExprRecord& record);

// A number that is not a number (infinity less infinity, infinity times zero) is null, as
// SQLite stores it.
ExprValue Eval(const ExprNode& n, const ExprRecord& record) {
    // Example: (1/0 gives null, but) a very large number times itself minus itself reaches
    // infinity minus infinity, which is NaN and comes back here as a null Number.
    ExprValue v = EvalNode(n, record);
    if (v.type == ExprType::Number && !v.null && std::isnan(v.number)) return ExprValue::Null(ExprType::Number);
    return v;
}

// Field values take the parse-time node type, so later steps read the member that type implies
// whatever type the record set.
ExprValue EvalNode(const ExprNode& n, const ExprRecord& record) {
    switch (n.kind) {
        case NodeKind::Field: {
            ExprValue v = record.FieldValue(n.field);
            v.type = n.type;
            return v;
        }
        case NodeKind::Literal: return n.value;
        case NodeKind::NullLiteral: return ExprValue::Null(ExprType::Logical);
        // "X = NULL" is true when X is null; with negated set ("X <> NULL") it is true when X is
        // not null. The result is never null.
        case NodeKind::IsNull: return ExprValue::OfLogical(Eval(*n.args[0], record).null != n.negated);
        case NodeKind::Not: {
            const ExprValue v = Eval(*n.args[0], record);
            return Logical3(v.null, !v.logical);
        }
        case NodeKind::Negate: {
            const ExprValue v = Eval(*n.args[0], record);
            return v.null ? v : ExprValue::OfNumber(-v.number);
        }
        case NodeKind::And:
        case NodeKind::Or: {
            // Three-valued: a deciding value wins over null, as in SQL.
            const bool decider = n.kind == NodeKind::Or;
            // Stops at the first deciding value. FALSE AND NULL gives false, while TRUE AND NULL
            // gives null, and likewise for OR with true.
            bool anyNull = false;
            for (const NodePtr& arg : n.args) {
                const ExprValue v = Eval(*arg, record);
                if (v.null) anyNull = true;
                else if (v.logical == decider) return ExprValue::OfLogical(decider);
            }
            return Logical3(anyNull, !decider);
        }
        case NodeKind::Compare: return EvalCompare(n, record);
        case NodeKind::Contains: {
            const ExprValue a = Eval(*n.args[0], record), b = Eval(*n.args[1], record);
            // An empty left text is never contained, even when the right side is null; this
            // matches the SQL forms' length test, which comes before the search. Example: "BC" $
            // "ABCD" is true.
            if (!a.null && a.text.empty()) return ExprValue::OfLogical(false);
            if (a.null || b.null) return ExprValue::Null(ExprType::Logical);
            return ExprValue::OfLogical(b.text.find(a.text) != std::string::npos);
        }
        case NodeKind::Add:
        case NodeKind::Subtract:
        case NodeKind::Multiply:
        case NodeKind::Divide: {
            const ExprValue a = Eval(*n.args[0], record), b = Eval(*n.args[1], record);
            // Any null operand makes the result null. Division by zero also gives null instead of
            // infinity.
            if (a.null || b.null) return ExprValue::Null(n.type);
            if (n.type == ExprType::Text) {
                return n.kind == NodeKind::Add ? ExprValue::OfText(a.text + b.text) : exprfn::TextMinus(a, b);
            }
            switch (n.kind) {
                case NodeKind::Add: return ExprValue::OfNumber(a.number + b.number);
                case NodeKind::Subtract: return ExprValue::OfNumber(a.number - b.number);
                case NodeKind::Multiply: return ExprValue::OfNumber(a.number * b.number);
                default:
                    return b.number == 0 ? ExprValue::Null(ExprType::Number) : ExprValue::OfNumber(a.number / b.number);
            }
        }
        case NodeKind::Call: return EvalCall(n, record);
    }
    return ExprValue::Null(n.type);
}

// --- SQL -------------------------------------------------------------------------------------

// Where the server's SQL differs from SQLite's: PostgreSQL has a boolean type (logical columns
// are int2 0/1), whole-number columns whose arithmetic would overflow instead of turning real,
// typed placeholders, text comparison by collation "C" without SQLite's RTRIM collation, and
// none of the kv_ functions registered on SQLite connections.
class SqlWriter {
public:
    // One writer per SQL fragment: out_ accumulates the text and the ordered parameters, and Done
    // hands them over.
    explicit SqlWriter(SqlDialect dialect) : pg_(dialect == SqlDialect::Postgres) {}

    SqlFragment Done() { return std::move(out_); }

    // A field as an index column the comparisons written here can use: a text with the
    // collation they compare it in; on the server a number as the float8 it is compared as, a
    // logical as its column (the server reads "(F <> 0) = FALSE" as "F = 0").
    std::string IndexColumn(const ExprNode& field) const {
        // Used by FixedFields so that an index built on these columns matches exactly how Emit
        // writes comparisons: the same cast, trim and collation on both sides.
        const bool text = field.type == ExprType::Text || field.type == ExprType::Date;
        if (!pg_) return Quoted(field) + (text ? " COLLATE RTRIM" : "");
        if (text) return "(rtrim((" + Quoted(field) + "), ' ') COLLATE \"C\")";
        if (field.type == ExprType::Number) return "((" + Quoted(field) + "::float8))";
        return Quoted(field);
    }

    // Each sub-node is written in its own parentheses (Group), so the result never depends on the
    // SQL dialect's operator precedence.
    void Emit(const ExprNode& n) {
        switch (n.kind) {
            case NodeKind::Field: {
                std::string quoted = Quoted(n);
                // PostgreSQL stores logicals as int2 0 or 1; "<> 0" turns the column into a
                // boolean for AND, OR and NOT.
                if (pg_ && n.type == ExprType::Logical) quoted = "(" + quoted + " <> 0)";
                // Numbers are the evaluator's doubles: SQLite would keep a whole-number column's
                // value exact, and so compare and add otherwise beyond 2^53.
                if (n.type == ExprType::Number) quoted = pg_ ? "(" + quoted + "::float8)" : "CAST(" + quoted + " AS REAL)";
                Put(quoted);
                return;
            }
            case NodeKind::Literal: return Param(n.value);
            case NodeKind::NullLiteral: return Put("NULL");
            case NodeKind::IsNull: return Wrap(n.args[0], "", n.negated ? " IS NOT NULL" : " IS NULL");
            case NodeKind::Not: return Wrap(n.args[0], "NOT ", "");
            case NodeKind::Negate: return Wrap(n.args[0], "-", "");
            case NodeKind::And:
            case NodeKind::Or: return Balanced(n.args, 0, n.args.size(), n.kind == NodeKind::And ? " AND " : " OR ");
            // On the server, both sides are right-trimmed of spaces and compared bytewise in
            // collation "C", as CompareTexts does. In SQLite, an explicit COLLATE RTRIM on the
            // right operand sets the collation for the whole comparison.
            case NodeKind::Compare: {
                static const char* kOps[] = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
                const bool text = n.args[0]->type == ExprType::Text || n.args[0]->type == ExprType::Date;
                if (pg_ && text) {  // trailing blanks ignored, bytes compared
                    Put("(rtrim(");
                    Group(*n.args[0]);
                    Put(std::string(", ' ') COLLATE \"C\"") + kOps[static_cast<int>(n.op)] + "rtrim(");
                    Group(*n.args[1]);
                    Put(", ' '))");
                    return;
                }
                Put("(");
                Operand(*n.args[0], *n.args[1]);
                Put(kOps[static_cast<int>(n.op)]);
                Operand(*n.args[1], *n.args[0]);
                Put(text ? " COLLATE RTRIM)" : ")");
                return;
            }
            case NodeKind::Contains:
                // Same order as the evaluator: an empty needle is false first, then strpos
                // searches the haystack by bytes.
                if (pg_) {
                    Put("(octet_length(");
                    Group(*n.args[0]);
                    Put(") > 0 AND strpos(");
                    Group(*n.args[1]);
                    Put(", ");
                    Group(*n.args[0]);
                    Put(") > 0)");
                    return;
                }
                // length(), not "<> ''": a column's RTRIM collation would make "  " equal to "". Its
                // bytes, as the evaluator counts them: length() of a text stops at a NUL byte.
                Put("(length(CAST(");
                Group(*n.args[0]);
                Put(" AS BLOB)) > 0 AND instr(");
                Group(*n.args[1]);
                Put(", ");
                Group(*n.args[0]);
                Put(") > 0)");
                return;
            case NodeKind::Add:
            case NodeKind::Subtract:
            case NodeKind::Multiply:
            case NodeKind::Divide: return Arithmetic(n);
            case NodeKind::Call: return Call(n);
        }
    }

private:
    // An embedded double quote is doubled, so a field named a"b is written "a""b".
    static std::string Quoted(const ExprNode& field) {
        std::string quoted = "\"";
        for (char c : field.fieldName) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        return quoted + "\"";
    }

    // All output passes through here, so the kMaxSqlBytes limit holds for every construct.
    // Exceeding it raises an expression error at position 1, which is the same kind of error a
    // parse failure raises.
    void Put(const std::string& s) {
        if (out_.sql.size() + s.size() > kMaxSqlBytes) {
            throw EExpressionError("Expression error at position 1: the expression is too long to run in the database (over " +
                                       std::to_string(kMaxSqlBytes) + " bytes of SQL)",
                                   1);
        }
        out_.sql += s;
    }

    // SQLite gets a "?" and the value is appended to params in output order. PostgreSQL gets "$n"
    // with a type cast, where n counts only bound values: logicals are inlined as TRUE, FALSE or
    // NULL::boolean and use no number. On SQLite a logical is bound as 1.0 or 0.0. Example for
    // PostgreSQL: "A = 'x' AND B = 3" binds $1::text and $2::float8.
    void Param(const ExprValue& v) {
        if (pg_ && v.type == ExprType::Logical) return Put(v.null ? "NULL::boolean" : v.logical ? "TRUE" : "FALSE");
        if (pg_) Put("$" + std::to_string(out_.params.size() + 1) + (v.type == ExprType::Number ? "::float8" : "::text"));
        else Put("?");
        if (v.null) out_.params.emplace_back(std::monostate{});
        else if (v.type == ExprType::Logical) out_.params.emplace_back(v.logical ? 1.0 : 0.0);
        else if (v.type == ExprType::Number) out_.params.emplace_back(v.number);
        else out_.params.emplace_back(v.text);
    }

    // Wraps a node's SQL in parentheses.
    void Group(const ExprNode& n) {
        Put("(");
        Emit(n);
        Put(")");
    }

    // A compared operand. A number column compared with a literal below 2^53 is written as the
    // column, so SQLite can use its index: a whole number beyond 2^53 is beyond the literal
    // whether read exactly or as a double, and below it the two readings are the same number.
    void Operand(const ExprNode& n, const ExprNode& other) {
        // Example: in SQLite, "QTY = 5" is written as ("QTY") = (?) instead of going through CAST
        // AS REAL, so an index on QTY can serve the comparison. The bound is 2^53, below which a
        // double holds every whole number exactly.
        const bool indexable = !pg_ && n.kind == NodeKind::Field && n.type == ExprType::Number &&
                               other.kind == NodeKind::Literal && !other.value.null &&
                               std::fabs(other.value.number) < 9007199254740992.0;
        if (indexable) return Put("(" + Quoted(n) + ")");
        Group(n);
    }

    // Writes before, the parenthesized node, then after, all inside one more pair of parentheses.
    void Wrap(const NodePtr& n, const char* before, const char* after) {
        Put(std::string("(") + before);
        Group(*n);
        Put(std::string(after) + ")");
    }

    // Halves a long chain so the SQL parser's expression depth grows with its logarithm.
    void Balanced(const std::vector<NodePtr>& args, size_t from, size_t to, const char* op) {
        // Example with four terms: ((a OR b) OR (c OR d)), so nesting depth grows with log2 of the
        // count. And/Or nodes always reach here with at least two arguments, so a range of one
        // element ends the recursion.
        if (to - from == 1) return Group(*args[from]);
        const size_t mid = from + (to - from) / 2;
        Put("(");
        Balanced(args, from, mid, op);
        Put(op);
        Balanced(args, mid, to, op);
        Put(")");
    }

    // SQLite side. Text minus goes to the connection function kv_minus, and text plus becomes the
    // || operator.
    void Arithmetic(const ExprNode& n) {
        const ExprNode &a = *n.args[0], &b = *n.args[1];
        if (pg_) return PgArithmetic(n);
        if (n.type == ExprType::Text && n.kind == NodeKind::Subtract) {
            Put("kv_minus(");  // each operand once: the SQL grows with the expression, never faster
            Group(a);
            Put(", ");
            Group(b);
            Put(")");
            return;
        }
        const char* op = n.kind == NodeKind::Add      ? (n.type == ExprType::Text ? " || " : " + ")
                         : n.kind == NodeKind::Subtract ? " - "
                         : n.kind == NodeKind::Multiply ? " * "
                                                        : " / ";
        Put("(");
        Group(a);
        Put(op);
        // The CAST makes division real, so 7/2 gives 3.5 as in the evaluator. SQLite itself gives
        // NULL for division by zero, which matches the evaluator's null.
        if (n.kind == NodeKind::Divide) {
            Put("CAST(");  // real division, also between whole numbers
            Group(b);
            Put(" AS REAL))");
            return;
        }
        Group(b);
        Put(")");
    }

    // Server side. Text minus is written as a subquery that names each operand once and builds
    // rtrim(a), then b, then a's trailing blanks, like TextMinus.
    void PgArithmetic(const ExprNode& n) {
        const ExprNode &a = *n.args[0], &b = *n.args[1];
        if (n.type == ExprType::Text) {
            if (n.kind == NodeKind::Add) {
                Put("(");
                Group(a);
                Put(" || ");
                Group(b);
                Put(")");
                return;
            }
            // Each operand once, named in a subquery: the SQL grows with the expression, never faster.
            Put("(SELECT rtrim(kv_a, ' ') || kv_b || substr(kv_a, char_length(rtrim(kv_a, ' ')) + 1) FROM (SELECT ");
            Group(a);
            Put(" AS kv_a, ");
            Group(b);
            Put(" AS kv_b) AS kv_minus)");
            return;
        }
        // A division by zero is null, as is a result that is not a number (infinity less infinity).
        Put("nullif((");
        // Output for a division: nullif((a / nullif(b, 0)), 'NaN'::float8). The inner nullif turns
        // division by zero into null, where float8 would raise an error, and the outer one turns
        // NaN into null, as Eval does.
        Group(a);
        Put(n.kind == NodeKind::Add ? " + " : n.kind == NodeKind::Subtract ? " - " : n.kind == NodeKind::Multiply ? " * " : " / nullif(");
        Group(b);
        Put(n.kind == NodeKind::Divide ? ", 0)), 'NaN'::float8)" : "), 'NaN'::float8)");
    }

    // Raises an expression error at the call's position, naming a function that has no server
    // form.
    [[noreturn]] static void NotOnServer(const ExprNode& n, const char* what) {
        Fail(n.position, std::string(what) + " is evaluated by the program, not by the database server");
    }

    // Server forms of the functions. LEN uses octet_length to count bytes, and the trims name the
    // space character so other blanks are kept, as RtrimSpaces keeps them.
    void PgCall(const ExprNode& n) {
        auto fn = [&](const char* before, const char* after) {
            Put(before);
            Group(*n.args[0]);
            Put(after);
        };
        switch (n.function) {
            case Function::Upper: return fn("upper(", " COLLATE \"C\")");  // ASCII letters only
            case Function::Lower: return fn("lower(", " COLLATE \"C\")");
            case Function::Trim: return fn("rtrim(", ", ' ')");
            case Function::Ltrim: return fn("ltrim(", ", ' ')");
            case Function::Alltrim: return fn("btrim(", ", ' ')");
            case Function::Len: return fn("(octet_length(", ")::float8)");
            // The leading number: blanks, a sign, digits with a point; no digits read as 0.
            case Function::Val: return fn("(regexp_replace(", ", '^ *([-+]?)([0-9]+\\.?[0-9]*|\\.[0-9]+)?.*$', '\\10\\2')::float8)");
            // The VAL pattern above puts a "0" between the sign and the digits: "  -12.5kg"
            // becomes "-012.5", ".5" becomes "0.5", and text with no number becomes "0". Each then
            // casts cleanly to float8. For DTOS, coalesce gives a null date the eight blanks
            // exprfn::Dtos gives.
            case Function::Dtos: return fn("coalesce(replace(", ", '-', ''), '        ')");
            case Function::Empty: {
                const ExprNode& v = *n.args[0];
                switch (v.type) {
                    case ExprType::Text: return fn("coalesce(rtrim(", ", ' ') = '', TRUE)");
                    case ExprType::Number: return fn("coalesce(", " = 0, TRUE)");
                    case ExprType::Logical: return fn("coalesce(NOT ", ", TRUE)");
                    case ExprType::Date: return fn("(", " IS NULL)");
                }
                return;
            }
            case Function::Left: return NotOnServer(n, "LEFT");
            case Function::Right: return NotOnServer(n, "RIGHT");
            case Function::Substr: return NotOnServer(n, "SUBSTR");
            case Function::Str: return NotOnServer(n, "STR");
            case Function::Ctod: return NotOnServer(n, "CTOD");
            case Function::Iif: return Iif(n);
        }
    }

    // CASE sends a null condition to ELSE. Both dialects share this form, because each branch is
    // already in the node's type.
    void Iif(const ExprNode& n) {
        Put("(CASE WHEN ");
        Group(*n.args[0]);
        Put(" THEN ");
        Group(*n.args[1]);
        Put(" ELSE ");
        Group(*n.args[2]);
        Put(" END)");
    }

    // SQLite forms. Functions without a built-in equivalent go to kv_ functions, which must be
    // registered on the connection running the SQL. LEN casts to BLOB so length() counts bytes, as
    // the evaluator does.
    void Call(const ExprNode& n) {
        if (pg_) return PgCall(n);
        auto fn = [&](const char* name, const char* extra = "") {
            Put(std::string(name) + "(");
            for (size_t i = 0; i < n.args.size(); ++i) {
                if (i) Put(", ");
                Group(*n.args[i]);
            }
            Put(std::string(extra) + ")");
        };
        switch (n.function) {
            case Function::Upper: return fn("upper");
            case Function::Lower: return fn("lower");
            case Function::Trim: return fn("rtrim", ", ' '");
            case Function::Ltrim: return fn("ltrim", ", ' '");
            case Function::Alltrim: return fn("trim", ", ' '");
            case Function::Len:
                Put("length(CAST(");
                Group(*n.args[0]);
                Put(" AS BLOB))");
                return;
            case Function::Left: return fn("kv_left");
            case Function::Right: return fn("kv_right");
            case Function::Substr: return fn("kv_substr");
            case Function::Val: return fn("kv_val");
            case Function::Str: return fn("kv_str");
            case Function::Dtos: return fn("kv_dtos");
            case Function::Ctod: return fn("kv_ctod");
            // Null counts as empty, as in the evaluator. A non-null date gives "OR 0", which is
            // never true, so a date is empty only when it is null.
            case Function::Empty: {
                const ExprNode& v = *n.args[0];
                Put("(");
                Group(v);
                Put(" IS NULL OR ");
                if (v.type == ExprType::Text) {
                    Put("rtrim(");
                    Group(v);
                    Put(", ' ') = '')");
                } else if (v.type == ExprType::Date) {
                    Put("0)");
                } else {
                    Group(v);
                    Put(" = 0)");
                }
                return;
            }
            case Function::Iif: return Iif(n);
        }
    }

    // Chosen at construction and fixed for the writer's lifetime.
    bool pg_;
    SqlFragment out_;
};

// Counts every node, used by ToSql to refuse trees too large to hand to the database. The
// recursion depth is bounded by kMaxHeight.
size_t CountNodes(const ExprNode& n) {
    size_t count = 1;
    for (const NodePtr& a : n.args) count += CountNodes(*a);
    return count;
}

// Distinct field indexes in depth-first, left-to-right order of first appearance.
void CollectFields(const ExprNode& n, std::vector<size_t>& fields) {
    if (n.kind == NodeKind::Field && std::find(fields.begin(), fields.end(), n.field) == fields.end()) {
        fields.push_back(n.field);
    }
    for (const NodePtr& a : n.args) CollectFields(*a, fields);
}

// The fields every record passing `n` holds equal to a literal: "FIELD = value" alone or as a
// term of an AND.
void CollectFixedFields(const ExprNode& n, std::vector<const ExprNode*>& fields) {
    // Only terms joined by the top-level AND are searched; anything under OR or NOT contributes
    // nothing. Example: "SITE = 'A' AND (X = 1 OR Y = 2) AND 'B' = DEV" gives SITE and DEV.
    if (n.kind == NodeKind::And) {
        for (const NodePtr& a : n.args) CollectFixedFields(*a, fields);
        return;
    }
    // Only equality (= or ==) between a field and a literal, in either order, counts; a field seen
    // again keeps its first node.
    if (n.kind != NodeKind::Compare || n.op != CompareOp::Equal) return;
    const ExprNode& left = *n.args[0];
    const ExprNode& right = *n.args[1];
    const ExprNode* field = left.kind == NodeKind::Field && right.kind == NodeKind::Literal   ? &left
                            : right.kind == NodeKind::Field && left.kind == NodeKind::Literal ? &right
                                                                                               : nullptr;
    const auto same = [&](const ExprNode* known) { return known->field == field->field; };
    if (field && std::none_of(fields.begin(), fields.end(), same)) fields.push_back(field);
}

}  // namespace

// --- Expression --------------------------------------------------------------------------------

Expression Expression::Parse(const std::string& text, const ExprSchema& schema) {
    // Blank or whitespace-only text is refused at position 1 before any token is read.
    if (Trim(text).empty()) Fail(1, "the expression is empty");
    return Expression(Parser(text, schema).ParseAll());
}

// Any expression that does not give a Logical value is refused, with its actual type in the
// message.
Expression Expression::ParseFilter(const std::string& text, const ExprSchema& schema) {
    Expression e = Parse(text, schema);
    if (e.Type() != ExprType::Logical) {
        Fail(1, std::string("a filter must be a logical expression, found ") + ExprTypeName(e.Type()));
    }
    return e;
}

// The result type decided at parse time.
ExprType Expression::Type() const { return root_->type; }

// Evaluates the tree against one record; the result may be null.
ExprValue Expression::Evaluate(const ExprRecord& record) const { return Eval(*root_, record); }

// A record matches only when the result passes IsTrue.
bool Expression::Matches(const ExprRecord& record) const { return Evaluate(record).IsTrue(); }

SqlFragment Expression::ToSql(SqlDialect dialect) const {
    // SQLite's planner takes time that grows with the square of a long OR chain (some 40 s for
    // 60,000 conditions); past this size the caller evaluates in C++ instead.
    constexpr size_t kMaxSqlNodes = 10000;
    // The node count is checked before any SQL is written. A tree over the limit raises the same
    // expression error as an over-long SQL text, so the caller can treat both the same way.
    if (const size_t nodes = CountNodes(*root_); nodes > kMaxSqlNodes) {
        throw EExpressionError("Expression error at position 1: the expression is too long to run in the database (" +
                                   std::to_string(nodes) + " terms, at most " + std::to_string(kMaxSqlNodes) + ")",
                               1);
    }
    // An allocation failure while building the SQL is turned into an expression error, like the
    // size limits, rather than escaping as std::bad_alloc.
    try {
        SqlWriter writer(dialect);
        writer.Emit(*root_);
        return writer.Done();
    } catch (const std::bad_alloc&) {
        throw EExpressionError("Expression error at position 1: the expression needs more memory than there is to run in the database", 1);
    }
}

// Each field the expression reads, listed once, as schema indexes.
std::vector<size_t> Expression::FieldsUsed() const {
    std::vector<size_t> fields;
    CollectFields(*root_, fields);
    return fields;
}

// Pairs each field fixed by a top-level equality with its index column as IndexColumn writes it
// for this dialect. A writer is created only to call IndexColumn; nothing is emitted.
std::vector<FixedField> Expression::FixedFields(SqlDialect dialect) const {
    std::vector<const ExprNode*> nodes;
    CollectFixedFields(*root_, nodes);
    const SqlWriter writer(dialect);
    std::vector<FixedField> fields;
    for (const ExprNode* n : nodes) fields.push_back({n->field, writer.IndexColumn(*n)});
    return fields;
}

}  // namespace kv
