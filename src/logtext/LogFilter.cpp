/*
 * Turns a LogFilter into a table filter expression. Each part that is set adds one condition
 * through AddFilterCondition, and every text from the operator goes through Literal, so it can
 * only be compared and never becomes part of the expression's syntax. Dates are checked for shape
 * and through NormalizeDate before they are used.
 */
#include "logtext/LogFilter.h"

#include <regex>

#include "util/DateText.h"
#include "util/Exceptions.h"
#include "util/StrUtil.h"

namespace kv {

namespace {

// A double-quoted literal of the expression language holding exactly `text`.
std::string Literal(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Accepts only text with two, two and four digits that NormalizeDate also takes. A text that
// matches the pattern but is rejected by NormalizeDate raises the same EVeltError. The text is
// returned as typed, not normalized.
std::string CheckedDate(const std::string& text) {
    static const std::regex layout(R"(\d{2}/\d{2}/\d{4})");
    bool valid = std::regex_match(text, layout);
    if (valid) {
        try {
            NormalizeDate(text, "MM/DD/YYYY");
        } catch (const std::exception&) {
            valid = false;
        }
    }
    if (!valid) throw EVeltError("Not a date MM/DD/YYYY: \"" + text + "\"");
    return text;
}

}  // namespace

std::string LogFilterExpression(const LogFilter& filter, const std::vector<FieldDesc>& fields) {
    std::string expression;
    // The level is compared as quoted text, so level 1 gives LEVEL >= "1". Level 0 adds nothing,
    // since it lets every line through.
    if (filter.minimumLevel > 0) expression = AddFilterCondition(expression, "LEVEL >= " + Literal(std::to_string(filter.minimumLevel)));
    if (const std::string from = Trim(filter.fromDate); !from.empty()) {
        expression = AddFilterCondition(expression, "DATE >= " + Literal(CheckedDate(from)));
    }
    if (const std::string to = Trim(filter.toDate); !to.empty()) {
        expression = AddFilterCondition(expression, "DATE <= " + Literal(CheckedDate(to)));
    }
    if (const std::string text = UpperCase(Trim(filter.text)); !text.empty()) {
        std::string anyField;
        for (const FieldDesc& field : fields) {
            if (field.Type() != FieldType::Char) continue;
            // Only character fields are searched. The text was upper-cased above and each field is
            // upper-cased here, so the match ignores case.
            anyField += (anyField.empty() ? "" : " OR ") + Literal(text) + " $ UPPER(" + field.name + ")";
        }
        expression = AddFilterCondition(expression, anyField);
    }
    return expression;
}

}  // namespace kv
