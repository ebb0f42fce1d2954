/*
 * Lists the audio format names a profile may take and maps older stored names onto them, so the
 * window can show and save a legacy profile under its current format.
 */
#include "editors/VoiceImportFormats.h"

#include <utility>

namespace kv {

// Built once on first use; each call returns the same vector, in listed order rather than sorted.
const std::vector<std::string>& VoiceImportAudioFormats() {
    static const std::vector<std::string> formats = {
        "ALLSCRIPTS_XML_WAV", "ARRENDALE_TXT_WAV",  "CORVELLO_HED_QNF",    "QUINTARO_WAV",        "CRESCENDO_TXT_WAV",
        "DICTAPHONE_WAV",     "DIGISCRIBE_WAV",     "DVI_TXT_WAV",         "DVI_VOX",             "DVI_WAV",
        "FUSION_WAV",         "FUSION_TXT_WAV",     "FUTURENET_INF_WAV",   "GENERIC_XML_WAV",     "GDPI_XML_WAV",
        "IKNOWMED_XML_WAV",   "MOBILE_TXT_WAV",     "OLYMPUS_DSS",         "OLYMPUS_DS2",         "PCDART_WAV",
        "GENERIC_WAV",        "GSM_WAV",            "ORATOR_WAV",          "VOICESCRPT_XML_WAV",  "VOICESCRPT2_XML_WAV",
        "VOICESCRPT3_XML_WAV", "MP3",               "WMA",                 "EPICDICT_XML_WAV",    "PCM_SPHERE_WAV"};
    return formats;
}

std::string CurrentAudioFormatName(const std::string& stored) {
    // Two legacy names map to the same current name. Several others differ from their current name
    // only by spaces, a slash or a missing suffix.
    static const std::pair<const char*, const char*> legacy[] = {
        {"CORVELLO DSS", "CORVELLO_HED_QNF"}, {"QUINTARO WAV", "CORVELLO_HED_QNF"},
        {"ARRENDALE", "ARRENDALE_TXT_WAV"},   {"CRESCENDO", "CRESCENDO_TXT_WAV"},
        {"DICTAPHONE", "DICTAPHONE_WAV"},     {"DICTAPHONE WAV", "DICTAPHONE_WAV"},
        {"DVI TXT/WAV", "DVI_TXT_WAV"},       {"DVI VOX", "DVI_VOX"},
        {"DVI WAV", "DVI_WAV"},               {"FUTURENET", "FUTURENET_INF_WAV"},
        {"PC-DART", "PCDART_WAV"},            {"OLYMPUS DSS", "OLYMPUS_DSS"},
        {"OLYMPUS DS2", "OLYMPUS_DS2"},       {"DIGISCRIBE", "DIGISCRIBE_WAV"}};
    for (const auto& [old, current] : legacy) {
        // The comparison is exact, so a stored value in lower case or with padding is not
        // translated.
        if (stored == old) return current;
    }
    // An empty result tells the caller to keep the stored name. A current name such as DVI_WAV
    // also gives "" because it is not in the legacy table.
    return "";
}

}  // namespace kv
