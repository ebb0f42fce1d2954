#pragma once
// The one-line edits of the voice import editor: the field each edits, its caption, the case it
// forces while typing, whether it takes only a number, and the note beside it. Paths keep their
// case: folders are case-sensitive here.
#include <string>
#include <vector>

namespace kv {

struct VoiceImportFieldEdit {
    std::string control;  // object name of the edit
    std::string field;    // field of the profile record
    std::string caption;
    std::string page;     // "Main", "Voice Rec Training" or the group of the "Voice Filename" page
    bool upperCase = false;
    bool number = false;  // a numeric field: digits only
    std::string note;
};

// In the order of the pages.
const std::vector<VoiceImportFieldEdit>& VoiceImportFieldEdits();
// The edit of a field by name (any case); raises EVeltError for a field without an edit.
const VoiceImportFieldEdit& VoiceImportFieldEditOf(const std::string& field);

}  // namespace kv
