/*
 * Checks a voice import profile's controls in a fixed order and stops at the first failure. It
 * lets the window switch to and focus the offending control, then raises.
 */
#include "editors/VoiceImportValidation.h"

#include "util/Exceptions.h"

namespace kv {

namespace {

const char* const kDviSiteFieldMessage = "Please specify a DVI field that contains or represents the site code";

}  // namespace

std::string PageOfVoiceImportEdit(VoiceImportEdit edit) {
    switch (edit) {
        case VoiceImportEdit::DVISiteFld: return "DVI";
        case VoiceImportEdit::VRDocExt: return "Voice Rec Training";
        default: return "Main";
    }
}

void ValidateVoiceImportRecord(const VoiceImportTexts& texts, const std::function<void(VoiceImportEdit)>& show) {
    // refuse always throws after calling show, so the first failing check ends validation and no
    // later check runs.
    const auto refuse = [&](VoiceImportEdit edit, const std::string& message) {
        show(edit);
        throw EVeltError(message);
    };
    const struct {
        const std::string& text;
        VoiceImportEdit edit;
        const char* caption;
    } required[] = {{texts.code, VoiceImportEdit::Code, "Code"},
                    {texts.desc, VoiceImportEdit::Desc, "Description"},
                    {texts.path, VoiceImportEdit::Path, "Import path"}};
    // Only these three required texts raise EFileError; every later check raises EVeltError. A
    // text of spaces counts as filled because nothing is trimmed.
    for (const auto& r : required) {
        if (!r.text.empty()) continue;
        show(r.edit);
        throw EFileError(std::string(r.caption) + " is required");
    }
    const std::string& status = texts.vStatus;
    if (!status.empty() && status != "UN" && status != "TR" && status != "UH")
        refuse(VoiceImportEdit::VStatus, "Voice Status must be [blank], UN, TR, or UH");
    if (texts.format.empty()) refuse(VoiceImportEdit::Format, "Please select an input format");
    // The site field is demanded here only when no default site is set. For example, DVI_VOX
    // (prefix "DVI") with DefSite and the DVI site field both empty fails.
    if (texts.defSite.empty()) {
        if (texts.format == "OLYMPUS_DSS" || texts.format == "OLYMPUS_DS2")
            refuse(VoiceImportEdit::DefSite, "Please specify a site code (required for Olympus DSS/DS2 files)");
        if (texts.format.rfind("DVI", 0) == 0 && texts.dviSiteFld.empty())
            refuse(VoiceImportEdit::DVISiteFld, kDviSiteFieldMessage);
    }
    // This runs whatever the default site is, so a DVI site map line with no DVI site field fails
    // even when DefSite is filled.
    if (texts.dviSiteMapHasLine && texts.dviSiteFld.empty()) refuse(VoiceImportEdit::DVISiteFld, kDviSiteFieldMessage);
    if (texts.vrTraining && texts.vrDocExt.empty())
        refuse(VoiceImportEdit::VRDocExt, "Please specify the document file extension");
}

}  // namespace kv
