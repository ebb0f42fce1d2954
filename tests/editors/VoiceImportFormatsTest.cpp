// The audio formats of a voice import profile and the conversion of legacy names.
#include "editors/VoiceImportFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace kv;

// Thirty names, none repeated, from ALLSCRIPTS_XML_WAV to PCM_SPHERE_WAV. The editor test also
// expects them in ascending order in its format box.
TEST(VoiceImportFormats, ThirtyDistinctFormats) {
    const auto& formats = VoiceImportAudioFormats();
    EXPECT_EQ(formats.size(), 30u);
    EXPECT_EQ(std::set<std::string>(formats.begin(), formats.end()).size(), 30u);
    EXPECT_EQ(formats.front(), "ALLSCRIPTS_XML_WAV");
    EXPECT_EQ(formats.back(), "PCM_SPHERE_WAV");
}

// Only an exact stored legacy name converts, and two legacy names may map to one current name.
// Anything else yields an empty string, meaning nothing to convert: a current name, another case
// or spacing, or empty. Every non-empty result must be one of the listed formats.
TEST(VoiceImportFormats, LegacyNamesBecomeCurrentNames) {
    const struct {
        std::string stored, current;
    } cases[] = {
        {"CORVELLO DSS", "CORVELLO_HED_QNF"}, {"QUINTARO WAV", "CORVELLO_HED_QNF"},
        {"ARRENDALE", "ARRENDALE_TXT_WAV"},   {"CRESCENDO", "CRESCENDO_TXT_WAV"},
        {"DICTAPHONE", "DICTAPHONE_WAV"},     {"DICTAPHONE WAV", "DICTAPHONE_WAV"},
        {"DVI TXT/WAV", "DVI_TXT_WAV"},       {"DVI VOX", "DVI_VOX"},
        {"DVI WAV", "DVI_WAV"},               {"FUTURENET", "FUTURENET_INF_WAV"},
        {"PC-DART", "PCDART_WAV"},            {"OLYMPUS DSS", "OLYMPUS_DSS"},
        {"OLYMPUS DS2", "OLYMPUS_DS2"},       {"DIGISCRIBE", "DIGISCRIBE_WAV"},
        // Not legacy names: current names, other case, other spacing, empty.
        {"DVI_WAV", ""}, {"dvi wav", ""}, {"DVI WAV ", ""}, {"", ""}, {"QUINTARO_WAV", ""},
    };
    const auto& formats = VoiceImportAudioFormats();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(CurrentAudioFormatName(c.stored), c.current);
        if (!c.current.empty()) {
            EXPECT_NE(std::find(formats.begin(), formats.end(), c.current), formats.end());
        }
    }
}
