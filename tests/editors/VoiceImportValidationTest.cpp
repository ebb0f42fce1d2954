// The checks of a voice import profile before it is saved.
#include "editors/VoiceImportValidation.h"

#include <gtest/gtest.h>

#include "util/Exceptions.h"

using namespace kv;

namespace {

// Which exception escaped: the required-field checks raise EFileError, the others EVeltError.
enum class Raised { Nothing, FileError, VeltError };

struct Outcome {
    Raised raised = Raised::Nothing;
    std::string message;
    std::vector<VoiceImportEdit> shown;
};

// Runs the checks and records every edit the callback is asked to show. Only the two exception
// types are caught; anything else escapes and fails the test.
Outcome Validate(const VoiceImportTexts& texts) {
    Outcome o;
    try {
        ValidateVoiceImportRecord(texts, [&](VoiceImportEdit e) { o.shown.push_back(e); });
    } catch (const EFileError& e) {
        o.raised = Raised::FileError;
        o.message = e.what();
    } catch (const EVeltError& e) {
        o.raised = Raised::VeltError;
        o.message = e.what();
    }
    return o;
}

// Shared by the three cases in which a site field is required but missing.
const char kDviMessage[] = "Please specify a DVI field that contains or represents the site code";

// A complete profile, changed by `change`.
VoiceImportTexts Profile(const std::function<void(VoiceImportTexts&)>& change) {
    // Starts from a profile that passes every check, as the "complete" case shows, and applies
    // change last, so each case differs only by what it changes.
    VoiceImportTexts t;
    t.code = "P1";
    t.desc = "PROFILE ONE";
    t.path = "%root%/public/sites/100/dvi_wav/prod";
    t.format = "GENERIC_WAV";
    change(t);
    return t;
}

}  // namespace

// Checks stop at the first failure and show one edit. Cases with two faults show only the earlier
// one, so description comes before format, path before status, and status before format. Required
// checks do not trim, so a single space passes, and the status comparison is case-sensitive.
TEST(VoiceImportValidation, ChecksInOrderWithTheirMessages) {
    using E = VoiceImportEdit;
    using T = VoiceImportTexts;
    // Olympus formats need a site, and a DVI format without a site needs a site field. A site map
    // line needs a site field whatever the format or site. Training needs a document extension,
    // which is not checked otherwise.
    const struct {
        const char* name;
        VoiceImportTexts texts;
        Raised raised;
        std::string message;
        std::vector<VoiceImportEdit> shown;
    } cases[] = {
        {"complete", Profile([](T&) {}), Raised::Nothing, "", {}},
        {"all empty", T{}, Raised::FileError, "Code is required", {E::Code}},
        {"no description", Profile([](T& t) { t.desc = ""; t.format = ""; }), Raised::FileError,
         "Description is required", {E::Desc}},
        {"no path", Profile([](T& t) { t.path = ""; t.vStatus = "XX"; }), Raised::FileError,
         "Import path is required", {E::Path}},
        {"blanks pass the required checks", Profile([](T& t) { t.code = t.desc = t.path = " "; }), Raised::Nothing,
         "", {}},
        {"status UN", Profile([](T& t) { t.vStatus = "UN"; }), Raised::Nothing, "", {}},
        {"status TR", Profile([](T& t) { t.vStatus = "TR"; }), Raised::Nothing, "", {}},
        {"status UH", Profile([](T& t) { t.vStatus = "UH"; }), Raised::Nothing, "", {}},
        {"status un is refused", Profile([](T& t) { t.vStatus = "un"; t.format = ""; }), Raised::VeltError,
         "Voice Status must be [blank], UN, TR, or UH", {E::VStatus}},
        {"no format", Profile([](T& t) { t.format = ""; }), Raised::VeltError, "Please select an input format",
         {E::Format}},
        {"OLYMPUS_DS2 without site", Profile([](T& t) { t.format = "OLYMPUS_DS2"; }), Raised::VeltError,
         "Please specify a site code (required for Olympus DSS/DS2 files)", {E::DefSite}},
        {"OLYMPUS_DSS without site", Profile([](T& t) { t.format = "OLYMPUS_DSS"; }), Raised::VeltError,
         "Please specify a site code (required for Olympus DSS/DS2 files)", {E::DefSite}},
        {"OLYMPUS_DS2 with site", Profile([](T& t) { t.format = "OLYMPUS_DS2"; t.defSite = "100"; }),
         Raised::Nothing, "", {}},
        {"DVI without site or field", Profile([](T& t) { t.format = "DVI_WAV"; }), Raised::VeltError, kDviMessage,
         {E::DVISiteFld}},
        {"DVI without site, with field", Profile([](T& t) { t.format = "DVI_WAV"; t.dviSiteFld = "ACCOUNT"; }),
         Raised::Nothing, "", {}},
        {"DVI_VOX with site", Profile([](T& t) { t.format = "DVI_VOX"; t.defSite = "100"; }), Raised::Nothing, "",
         {}},
        {"DVI_VOX with site and a site map line",
         Profile([](T& t) { t.format = "DVI_VOX"; t.defSite = "100"; t.dviSiteMapHasLine = true; }),
         Raised::VeltError, kDviMessage, {E::DVISiteFld}},
        {"site map line on any format", Profile([](T& t) { t.dviSiteMapHasLine = true; }), Raised::VeltError,
         kDviMessage, {E::DVISiteFld}},
        {"site map line with field", Profile([](T& t) { t.dviSiteMapHasLine = true; t.dviSiteFld = "ACCOUNT"; }),
         Raised::Nothing, "", {}},
        {"training without extension", Profile([](T& t) { t.vrTraining = true; }), Raised::VeltError,
         "Please specify the document file extension", {E::VRDocExt}},
        {"training with extension", Profile([](T& t) { t.vrTraining = true; t.vrDocExt = "RTF"; }), Raised::Nothing,
         "", {}},
        {"extension unchecked without training", Profile([](T& t) { t.vrDocExt = ""; }), Raised::Nothing, "", {}},
    };
    // Each case compares the exception kind, its message and the list of edits shown, so an extra
    // or missing focus request also fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Validate(c.texts);
        EXPECT_EQ(o.raised, c.raised);
        EXPECT_EQ(o.message, c.message);
        EXPECT_EQ(o.shown, c.shown);
    }
}

// The page of each edit. These captions must equal the editor's tab captions, because the window
// switches to that page when it refuses a save.
TEST(VoiceImportValidation, PagesOfTheEdits) {
    using E = VoiceImportEdit;
    for (E e : {E::Code, E::Desc, E::Path, E::VStatus, E::Format, E::DefSite})
        EXPECT_EQ(PageOfVoiceImportEdit(e), "Main");
    EXPECT_EQ(PageOfVoiceImportEdit(E::DVISiteFld), "DVI");
    EXPECT_EQ(PageOfVoiceImportEdit(E::VRDocExt), "Voice Rec Training");
}
