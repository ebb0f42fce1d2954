#pragma once
// The text edits of the service editor's Main and Schedule pages: the field each edits, its
// caption, whether it forces upper case, its length limit, its hint and the note beside it.
// Program names and file paths keep their case: executables and folders are case-sensitive here.
#include <string>
#include <vector>

namespace kv {

struct ServiceFieldEdit {
    std::string control;  // object name of the edit
    std::string field;    // field of the service record
    std::string caption;
    std::string page;     // "Main" or "Schedule"
    bool upperCase = false;
    int maxLength = 0;    // 0: the field's own length
    std::string hint;
    std::string note;
};

// In the order of the pages.
const std::vector<ServiceFieldEdit>& ServiceFieldEdits();
// The edit of a field by name (any case); raises EVeltError for a field without an edit.
const ServiceFieldEdit& ServiceFieldEditOf(const std::string& field);

}  // namespace kv
