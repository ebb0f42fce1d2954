// A field's stored value and its text, both ways: the conversions every read and write of the
// table class goes through, apart from any table or engine.
#pragma once

#include <string>

#include "data/Engine.h"

namespace kv {

bool IsNullValue(const EngineValue& v);

// A text as the stored value of a field; raises EConvertError when it does not convert.
EngineValue TextToValue(const FieldDesc& f, const std::string& text);

// A stored value as the text vStr gives for it ("" for null).
std::string ValueToText(const FieldDesc& f, const EngineValue& v);
std::string FieldValueText(const FieldDesc& field, const EngineValue& value);

// A stored value as a number; raises EConvertError for dates and texts that are no number.
double ValueToReal(const FieldDesc& f, const EngineValue& v);

}  // namespace kv
