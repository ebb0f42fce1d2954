// The input path a voice import profile gets from its site and format.
#include "editors/VoiceImportInputPath.h"

#include <gtest/gtest.h>

#include "util/Exceptions.h"

using namespace kv;

// The path is %root%/public/sites/<site>/<format>/prod with both parts in lower case, and
// "allsites" replaces an empty site. For example, ABC and GENERIC_WAV give
// .../abc/generic_wav/prod. An empty format throws EVeltError, whose text lacks the full stop the
// editor's message shows.
TEST(VoiceImportInputPath, BuiltFromSiteAndFormatInLowerCase) {
    const struct {
        std::string site, format, path;
    } cases[] = {
        {"0200", "DVI_WAV", "%root%/public/sites/0200/dvi_wav/prod"},
        {"100", "OLYMPUS_DSS", "%root%/public/sites/100/olympus_dss/prod"},
        {"", "MP3", "%root%/public/sites/allsites/mp3/prod"},
        {"ABC", "GENERIC_WAV", "%root%/public/sites/abc/generic_wav/prod"},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildVoiceImportInputPath(c.site, c.format), c.path) << c.site;
    try {
        BuildVoiceImportInputPath("100", "");
        ADD_FAILURE() << "an empty format was accepted";
    } catch (const EVeltError& e) {
        EXPECT_STREQ(e.what(), "Please specify the Audio format first");
    }
}

// An empty current path gets the built one without a question. Otherwise the asker gets "OK to
// replace <current> with <new>?", and the new path comes back only on yes, with nullopt on no. An
// empty format throws even with an asker that answers yes.
TEST(VoiceImportInputPath, AnExistingPathIsReplacedOnlyOnYes) {
    const struct {
        const char* name;
        std::string current;
        bool answer;
        std::string asked;
        std::optional<std::string> written;
    } cases[] = {
        {"empty path: no question", "", false, "", "%root%/public/sites/100/mp3/prod"},
        {"yes", "/data/in", true, "OK to replace /data/in with %root%/public/sites/100/mp3/prod?",
         "%root%/public/sites/100/mp3/prod"},
        {"no", "/data/in", false, "OK to replace /data/in with %root%/public/sites/100/mp3/prod?", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string asked;
        const auto written = NewVoiceImportInputPath("100", "MP3", c.current, [&](const std::string& q) {
            asked = q;
            return c.answer;
        });
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(written, c.written);
    }
    EXPECT_THROW(NewVoiceImportInputPath("100", "", "/data/in", [](const std::string&) { return true; }), EVeltError);
}
