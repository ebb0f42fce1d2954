#pragma once
// Parameter memos: lines KEY=value joined by CR LF, read and written by the definition lines.
#include <functional>
#include <string>
#include <vector>

#include "editors/ParamDefinition.h"

namespace kv {

// The stored value of a key ("" when no memo line carries it); the table layer's MemoStr after
// SaveMemoToStrings is the one used on records.
using StoredParamValue = std::function<std::string(const std::string& key)>;

// The texts the fields show for a record, one per definition line ("" for headings and blank
// lines): the stored value, the default when that is blank, and for yes/no fields "Y" when the
// value is exactly "1", else "N". Lines beyond the slots are not shown: they keep the stored
// value as it is.
std::vector<std::string> LoadParamTexts(const std::vector<ParamDefinition>& defs, const StoredParamValue& stored);

// The line (0-based) of the first required field whose text is empty, among the shown lines;
// -1 when there is none. A text of blanks counts as entered.
int FirstMissingParam(const std::vector<ParamDefinition>& defs, const std::vector<std::string>& texts);

// True when the definitions hold at least one field line.
bool HasParamFields(const std::vector<ParamDefinition>& defs);

// The memo for the field lines in definition order: KEY (upper-cased) "=" value, joined by CR LF
// with no line break after the last. A yes/no field's value is "1" for the text "Y", else "0";
// other values, and every line beyond the slots, are written as they stand.
std::string ComposeParamMemo(const std::vector<ParamDefinition>& defs, const std::vector<std::string>& texts);

}  // namespace kv
