// A field's stored value and its text, both ways: the conversions every read and write of the
// table class goes through, apart from any table or engine.
#pragma once

#include <string>

#include "data/Engine.h"

namespace kv {

bool IsNullValue(const EngineValue& v);

// The longest value text a record format carries (an export file's value column).
constexpr size_t kMaxValueText = 255;

// A text as the stored value of a field; raises EConvertError when it does not convert.
EngineValue TextToValue(const FieldDesc& f, const std::string& text);

// A stored value as the text vStr gives for it ("" for null). A number is written in its shortest
// fixed form, or in its shortest exponent form ("1e+255") where the fixed one would be longer
// than kMaxValueText; both forms are read back exactly.
std::string ValueToText(const FieldDesc& f, const EngineValue& v);
std::string FieldValueText(const FieldDesc& field, const EngineValue& value);
// A stored value as the truth vBool gives for it: null is false, a number true unless 0, a text
// true when it starts with Y or T.
bool FieldValueBool(const FieldDesc& field, const EngineValue& value);

// A stored value as a number; raises EConvertError for dates and texts that are no number.
double ValueToReal(const FieldDesc& f, const EngineValue& v);

}  // namespace kv
