/*
 * Holds the single table of one-line edits that the voice import window builds, and a lookup of
 * one entry by its field name. Each entry pairs an object name and a record field with a caption,
 * a page or filename group, the upper-case and digits-only flags, and a note.
 */
#include "editors/VoiceImportFields.h"

#include "util/Exceptions.h"
#include "util/StrUtil.h"

namespace kv {

// Built once, on the first call, as a function-local static, so every caller gets the same vector
// and references into it stay valid for the rest of the run.
const std::vector<VoiceImportFieldEdit>& VoiceImportFieldEdits() {
    // In each Voice Filename group, the digits-only field-number edit comes before its delimiter
    // edit. Subject ID also carries the upper-cased type edit, and Group has only a delimiter.
    static const std::vector<VoiceImportFieldEdit> edits = {
        {"edtCode", "Code", "Profile Code", "Main", true, false, ""},
        {"edtDesc", "Desc", "Description", "Main", true, false, ""},
        {"edtPath", "Path", "Input Path", "Main", false, false, ""},
        {"edtDefSite", "DefSite", "Assign all Jobs to this Site", "Main", true, false, ""},
        {"edtDefForm", "DefForm", "Default Report Type", "Main", true, false,
         "(If report type cannot be determined any other way)"},
        {"edtDefDoctor", "DefDoctor", "Default Provider Code", "Main", true, false,
         "(For Olympus DSS jobs that don't have an ID programmed into the recorder)"},
        {"edtVStatus", "VStatus", "Voice Status", "Main", false, false,
         "(UN=Untyped (default);  TR=Transcribed;  UH=Untyped Hold)"},
        {"edtMinBytes", "MinBytes", "Minimum File Size (Bytes)", "Main", false, true,
         "(Voice files with size is less than this will not be imported. Default is 10,000 bytes)"},
        {"edtVRDocExt", "VRDocExt", "Associated Document File Extension", "Voice Rec Training", true, false, ""},
        {"edtVRDoctor", "VRDoctor", "Override Provider Code", "Voice Rec Training", true, false, ""},
        {"edtSitePiece", "SitePiece", "Site code field number", " Site ", false, true, ""},
        {"edtSiteDelim", "SiteDelim", "Site code field delimiter", " Site ", false, false, ""},
        {"edtAuthPiece", "AuthPiece", "Author field number", " Author ", false, true, ""},
        {"edtAuthDelim", "AuthDelim", "Author field delimiter", " Author ", false, false, ""},
        {"edtWorkTypePiece", "WorkTypePiece", "WorkType field number", " Work Type ", false, true, ""},
        {"edtWorkTypeDelim", "WorkTypeDelim", "WorkType field delimiter", " Work Type ", false, false, ""},
        {"edtSubjectPiece", "SubjectPiece", "SubjectID field number", " Subject ID ", false, true, ""},
        {"edtSubjectDelim", "SubjectDelim", "SubjectID field delimiter", " Subject ID ", false, false, ""},
        {"edtSubjectField", "SubjectField", "Subject Type (A,M,O)", " Subject ID ", true, false, ""},
        {"edtGroupDelim", "GroupDelim", "Group code delimiter", " Group ", false, false, ""},
    };
    return edits;
}

const VoiceImportFieldEdit& VoiceImportFieldEditOf(const std::string& field) {
    for (const VoiceImportFieldEdit& edit : VoiceImportFieldEdits()) {
        // This is a linear scan in table order with SameText, so "code" and "CODE" both find the
        // edtCode entry. No field name appears twice, so at most one entry can match.
        if (SameText(edit.field, field)) return edit;
    }
    // Throwing instead of returning a placeholder means a field name with no entry fails at its
    // first lookup rather than binding to some other edit.
    throw EVeltError("No edit for field " + field);
}

}  // namespace kv
