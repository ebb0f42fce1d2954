/*
 * Converts between a field's text form and its stored engine value, following the field's type.
 * Dates are stored as ISO "YYYY-MM-DD" and shown as "MM/DD/YYYY", timestamps as the ISO date, a
 * space and the time, logicals as 1 or 0, Numeric and Double as double, integer types as long
 * long, and Binary as Blob. TextToValue parses and raises EConvertError on bad input, and
 * ValueToText turns a value back into text. ValueToReal and FieldValueBool read any value as a
 * number or a truth, and for text values they go through ValueToText.
 */
#include "data/FieldValues.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "util/DateText.h"
#include "util/StrUtil.h"

namespace kv {

namespace {

// The normalized text is read by position as MM/DD/YYYY and rearranged into YYYY-MM-DD; any
// conversion error is replaced by one that quotes the caller's original text.
std::string IsoFromDateText(const std::string& text) {
    std::string date;
    try {
        date = NormalizeDate(text, "m/d/yy");
        // The result is discarded: the call is made only for the EConvertError it raises on a day
        // that does not exist.
        StrToDateTime(date);  // a real calendar day
    } catch (const EConvertError&) {
        throw EConvertError("'" + text + "' is not a valid date");  // the text as it was given
    }
    return date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2);
}

std::string DateTextFromIso(const std::string& iso) {
    // A text shorter than ten characters is returned unchanged, so a short stored value never
    // reaches the substr calls that need positions up to 9.
    if (iso.size() < 10) return iso;
    return iso.substr(5, 2) + "/" + iso.substr(8, 2) + "/" + iso.substr(0, 4);
}

// A number in exponent form ("1e+255", "-2.5E-300"), the whole text read; none for any other text.
std::optional<double> ExponentNumber(const std::string& t) {
    // Only texts containing e or E take this path; plain decimals go on to the IsNumericText check
    // in StrictReal.
    if (t.find_first_of("eE") == std::string::npos) return std::nullopt;
    // The sign is skipped before from_chars, which does not accept a leading '+', and applied
    // afterwards. The first character after it must be a digit or '.', so texts such as "e5" or
    // "inf" give none.
    const size_t start = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (start >= t.size() || !((t[start] >= '0' && t[start] <= '9') || t[start] == '.')) return std::nullopt;
    double x = 0;
    const auto [end, error] = std::from_chars(t.data() + start, t.data() + t.size(), x);
    // The whole text must be consumed: "1e5x" gives none here, and StrictReal then rejects it.
    if (error != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return t[0] == '-' ? -x : x;
}

std::string NumberText(double x) {
    // 1e255 written in fixed form is a 1 and 255 zeros, 256 characters, which is over
    // kMaxValueText. In that case to_chars writes the shortest scientific form that reads back
    // exactly, and the long fixed text is kept only if to_chars fails.
    std::string text = FloatToText(255, x);
    if (text.size() <= kMaxValueText) return text;
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
    return error == std::errc() ? std::string(buffer, end) : text;
}

double StrictReal(const std::string& text) {
    const std::string t = Trim(text);
    if (const std::optional<double> x = ExponentNumber(t)) return *x;
    // A lone '.', '-' or '+' is rejected here, before StrToFloatDef0 can see it.
    if (t.empty() || !IsNumericText(t) || t == "." || t == "-" || t == "+") throw EConvertError("'" + text + "' is not a valid floating point value");
    return StrToFloatDef0(t);
}

long long StrictInt(const std::string& text) {
    const std::string t = Trim(text);
    const std::string digits = !t.empty() && (t[0] == '-' || t[0] == '+') ? t.substr(1) : t;
    // At most 18 digits after an optional sign, so every accepted value fits in a long long, whose
    // limit has 19 digits; a sign alone leaves no digits and is rejected.
    if (digits.empty() || digits.size() > 18 || !IsAllDigits(digits)) throw EConvertError("'" + text + "' is not a valid integer value");
    return StrToIntDef0(t);
}

}  // namespace

bool IsNullValue(const EngineValue& v) { return std::holds_alternative<std::monostate>(v); }

// A text as the stored value of a field; raises EConvertError when it does not convert.
EngineValue TextToValue(const FieldDesc& f, const std::string& text) {
    switch (f.Type()) {
        case FieldType::Char:
        // Char and Memo keep the text exactly, blanks included, so an empty text stays an empty
        // string and not null.
        case FieldType::Memo: return text;
        case FieldType::Binary: return Blob{text};
        // A blank date becomes null; any other text must name a real calendar day.
        case FieldType::Date: return IsBlankDate(text) ? EngineValue{} : EngineValue{IsoFromDateText(text)};
        case FieldType::TimeStamp: {
            if (Trim(text).empty()) return {};
            const LocalTime t = StrToDateTime(text);
            const std::string date = FormatDate(t);
            // FormatDate's MM/DD/YYYY is read by position into the ISO date, then a space and
            // FormatTime's text follow.
            return date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2) + " " + FormatTime(t);
        }
        case FieldType::Logical: {
            const std::string t = UpperCase(Trim(text));
            if (t.empty()) return {};
            // The spellings are compared after trimming and upper-casing, so " yes " gives 1; any
            // text not on either list throws.
            if (t == "T" || t == "TRUE" || t == "Y" || t == "YES" || t == "1" || t == ".T.") return 1LL;
            if (t == "F" || t == "FALSE" || t == "N" || t == "NO" || t == "0" || t == ".F.") return 0LL;
            throw EConvertError("'" + text + "' is not a valid boolean value");
        }
        case FieldType::Numeric:
        case FieldType::Double: return Trim(text).empty() ? EngineValue{} : EngineValue{StrictReal(text)};
        // The types left, Integer and AutoInc, read through StrictInt, and a blank text gives
        // null.
        default: return Trim(text).empty() ? EngineValue{} : EngineValue{StrictInt(text)};
    }
}

std::string ValueToText(const FieldDesc& f, const EngineValue& v) {
    if (IsNullValue(v)) return {};
    switch (f.Type()) {
        case FieldType::Date: return DateTextFromIso(std::get<std::string>(v));
        case FieldType::TimeStamp: {
            const std::string& s = std::get<std::string>(v);
            // Everything from position 10 on (the space and the time) is appended unchanged after
            // the date has been turned back into MM/DD/YYYY.
            return DateTextFromIso(s) + s.substr(std::min<size_t>(10, s.size()));
        }
        case FieldType::Logical: return std::get<long long>(v) ? "True" : "False";
        case FieldType::Numeric:
        case FieldType::Double: return NumberText(std::get<double>(v));
        case FieldType::Integer:
        case FieldType::AutoInc: return std::to_string(std::get<long long>(v));
        case FieldType::Binary: return std::get<Blob>(v).bytes;
        default: return std::get<std::string>(v);
    }
}

double ValueToReal(const FieldDesc& f, const EngineValue& v) {
    if (IsNullValue(v)) return 0;
    // A number stored as double or long long is returned directly, whatever the field's type.
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* n = std::get_if<long long>(&v)) return static_cast<double>(*n);
    // Dates and timestamps raise here, naming the type. Other texts and blobs must read as numbers
    // through StrictReal, so a Char "12.5" gives 12.5 and "abc" raises.
    if (f.Type() == FieldType::Date || f.Type() == FieldType::TimeStamp) throw EConvertError("Field of type " + std::string(Describe(f.Type()).name) + " cannot be read as a number");
    return StrictReal(ValueToText(f, v));
}

std::string FieldValueText(const FieldDesc& field, const EngineValue& value) { return ValueToText(field, value); }

bool FieldValueBool(const FieldDesc& field, const EngineValue& value) {
    if (IsNullValue(value)) return false;
    if (const auto* n = std::get_if<long long>(&value)) return *n != 0;
    if (const auto* d = std::get_if<double>(&value)) return *d != 0;
    const std::string text = ValueToText(field, value);
    // For a text value only its first character counts: "Yes", "true" and "T" are true, while
    // "No", "" and " T" are false.
    return !text.empty() && (text[0] == 'Y' || text[0] == 'y' || text[0] == 'T' || text[0] == 't');
}

}  // namespace kv
