/*
 * Turns a record's index field values into the fixed-width key text and back. EncodeKey and
 * DecodeKey walk the same segment list and take each width from SegmentWidth, so a key decodes
 * correctly only with the field list it was encoded with, in the same order. Values travel as
 * EngineValue alternatives chosen by field type: text for characters, timestamps and dates,
 * integers for logicals and integer types, doubles for numeric and double fields.
 */
#include "data/KeyText.h"

#include <algorithm>
#include <cstdio>

#include "data/CharacterField.h"
#include "util/StrUtil.h"

namespace kv {

size_t SegmentWidth(const FieldDesc& field) {
    // A type with a fixed key width uses it; otherwise the field's length, at least 1.
    const int width = Describe(field.Type()).keyWidth;
    return static_cast<size_t>(width > 0 ? width : std::max(field.length, 1));
}

std::string EncodeKey(const std::vector<FieldDesc>& segments, const std::vector<EngineValue>& values) {
    std::string key;
    for (size_t i = 0; i < segments.size(); ++i) {
        const FieldDesc& f = segments[i];
        const size_t width = SegmentWidth(f);
        const EngineValue& v = values.at(i);
        if (std::holds_alternative<std::monostate>(v)) {
            // These zero bytes are what DecodeKey reads back as null.
            key += std::string(width, '\0');
            continue;
        }
        std::string segment;
        switch (f.Type()) {
            case FieldType::Char:
            case FieldType::TimeStamp: segment = std::get<std::string>(v); break;
            case FieldType::Date: {
                const std::string& iso = std::get<std::string>(v);
                // An ISO text YYYY-MM-DD keeps characters 0-3, 5-6 and 8-9, giving YYYYMMDD.
                segment = iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2);
                break;
            }
            case FieldType::Logical: segment = std::get<long long>(v) ? "T" : "F"; break;
            case FieldType::Numeric: segment = FloatToText(f.decimals, std::get<double>(v)); break;
            case FieldType::Double: {
                char buffer[64];
                std::snprintf(buffer, sizeof buffer, "%.17g", std::get<double>(v));
                segment = buffer;
                break;
            }
            default: segment = std::to_string(std::get<long long>(v)); break;
        }
        const bool leftAligned = f.Type() == FieldType::Char || f.Type() == FieldType::TimeStamp;
        // An integer 42 in a segment of width 6 becomes four blanks, then 42.
        key += leftAligned ? PadRight(segment, width, ' ') : PadLeft(segment, width, ' ');
    }
    return key;
}

std::vector<EngineValue> DecodeKey(const std::vector<FieldDesc>& segments, const std::string& key) {
    std::vector<EngineValue> values;
    size_t at = 0;
    for (const FieldDesc& f : segments) {
        const size_t width = SegmentWidth(f);
        // A key that ends before this segment gives an empty one, and at still advances a full
        // width so later segments come out null.
        const std::string segment = at < key.size() ? key.substr(at, width) : std::string();
        at += width;
        if (segment.empty() || segment.find_first_not_of('\0') == std::string::npos) {
            values.emplace_back(std::monostate{});
            continue;
        }
        const std::string text = Trim(segment);
        switch (f.Type()) {
            case FieldType::Char:
            // Leading blanks survive, and an all-blank segment decodes to an empty string, not
            // null.
            case FieldType::TimeStamp: values.emplace_back(TrimTrailingBlanks(segment)); break;
            case FieldType::Date:
                values.emplace_back(text.size() == 8 ? text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2) : text);
                break;
            case FieldType::Logical: values.emplace_back(static_cast<long long>(text == "T")); break;
            case FieldType::Numeric:
            case FieldType::Double: values.emplace_back(StrToFloatDef0(text)); break;
            default: values.emplace_back(StrToIntDef0(text)); break;
        }
    }
    return values;
}

}  // namespace kv
