/*
 * Converts between a record's KEY=value memo and per-line field texts and checks required fields.
 * Only lines within the box's slots get defaults and the Y/N mapping, so lines that are not shown
 * round-trip unchanged.
 */
#include "editors/ParamMemo.h"

#include "editors/ParamLayout.h"
#include "util/StrUtil.h"

namespace kv {

namespace {
bool Shown(size_t line) { return line < static_cast<size_t>(kParamSlots); }
}  // namespace

std::vector<std::string> LoadParamTexts(const std::vector<ParamDefinition>& defs, const StoredParamValue& stored) {
    std::vector<std::string> texts(defs.size());
    for (size_t i = 0; i < defs.size(); ++i) {
        const ParamDefinition& def = defs[i];
        if (def.kind != ParamLineKind::Field) continue;
        std::string text = stored(def.key);
        if (Shown(i)) {
            // The default replaces a blank stored value before the yes/no mapping, so a default of
            // "1" shows as Y.
            if (IsBlankParamText(text)) text = def.defaultValue;
            if (def.yesNo) text = std::string(text == "1" ? "Y" : "N");
        }
        texts[i] = text;
    }
    return texts;
}

int FirstMissingParam(const std::vector<ParamDefinition>& defs, const std::vector<std::string>& texts) {
    // The loop stops at the first line past the slots, so a required field that is not shown never
    // blocks a save.
    for (size_t i = 0; i < defs.size() && Shown(i); ++i) {
        if (defs[i].kind == ParamLineKind::Field && defs[i].required && texts.at(i).empty()) return static_cast<int>(i);
    }
    return -1;
}

bool HasParamFields(const std::vector<ParamDefinition>& defs) {
    for (const ParamDefinition& def : defs) {
        if (def.kind == ParamLineKind::Field) return true;
    }
    return false;
}

std::string ComposeParamMemo(const std::vector<ParamDefinition>& defs, const std::vector<std::string>& texts) {
    std::string memo;
    for (size_t i = 0; i < defs.size(); ++i) {
        const ParamDefinition& def = defs[i];
        if (def.kind != ParamLineKind::Field) continue;
        const std::string& text = texts.at(i);
        // Yes/no lines beyond the slots skip the Y/N mapping because their text is still the
        // stored value, not a shown letter.
        const std::string value = def.yesNo && Shown(i) ? (text == "Y" ? "1" : "0") : text;
        if (!memo.empty()) memo += "\r\n";
        memo += UpperCase(def.key) + "=" + value;
    }
    return memo;
}

}  // namespace kv
