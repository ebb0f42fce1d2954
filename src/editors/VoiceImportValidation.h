#pragma once
// The checks a voice import profile passes before it is saved, in the order the editor applies
// them.
#include <functional>
#include <string>

namespace kv {

// The controls the checks read, by what they hold.
enum class VoiceImportEdit { Code, Desc, Path, VStatus, Format, DefSite, DVISiteFld, VRDocExt };

// What those controls show as they stand (nothing trimmed).
struct VoiceImportTexts {
    std::string code, desc, path, vStatus, format, defSite, dviSiteFld;
    bool dviSiteMapHasLine = false;  // the DVI site map memo holds at least one line
    bool vrTraining = false;
    std::string vrDocExt;
};

// The page a control lives on: "Main", "DVI" or "Voice Rec Training".
std::string PageOfVoiceImportEdit(VoiceImportEdit edit);

// Runs the checks; at the first failure calls `show`(the control to focus) so the window can
// switch to its page and focus it, then raises: EFileError "Code is required", "Description is
// required" or "Import path is required"; EVeltError for the voice status, the missing format,
// the site an Olympus format needs, the DVI site field, and the training document extension.
void ValidateVoiceImportRecord(const VoiceImportTexts& texts, const std::function<void(VoiceImportEdit)>& show);

}  // namespace kv
