#pragma once
// The key text of a record in an index, the same for every engine: one fixed-width segment per
// index field in index order. Characters and timestamps are padded with blanks on the right,
// dates are YYYYMMDD, logicals T or F, numbers right-aligned; a null value is a segment of zero
// bytes. CurrentKey, SeekExact and the export format's ".KEY" lines carry it.
#include <string>
#include <vector>

#include "data/Engine.h"

namespace kv {

// Width of a field's segment.
size_t SegmentWidth(const FieldDesc& field);
std::string EncodeKey(const std::vector<FieldDesc>& segments, const std::vector<EngineValue>& values);
// The values back from a key text; a text shorter than the key gives nulls for the rest.
std::vector<EngineValue> DecodeKey(const std::vector<FieldDesc>& segments, const std::string& key);

}  // namespace kv
