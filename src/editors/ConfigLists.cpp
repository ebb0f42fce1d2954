/*
 * Supplies the configuration editor's Main-page drop-down contents from fixed name lists and finds
 * a stored value among them by a case-blind match. The mode and direction lists are sorted again
 * on each call; the direction and production/test lists are built once and returned by reference.
 */
#include "editors/ConfigLists.h"

#include <algorithm>

#include "util/StrUtil.h"

namespace kv {

namespace {

// Takes the list by value so a braced list can be sorted and returned directly; std::sort on
// strings compares character codes, not any locale rule.
std::vector<std::string> Sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return items;
}

}  // namespace

// The test is on the raw character, so any mode other than '1', '2' or '3' falls through to the
// empty list.
std::vector<std::string> ConfigProgramNames(char sourceMode) {
    if (sourceMode == '1' || sourceMode == '3')
        return Sorted({"KVFTP", "KVHL7PROC", "KVMFN", "KVMPI", "KVORDER", "KVPTLOC", "KVRECV", "KVREPIMP", "KVSCHED"});
    if (sourceMode == '2') return Sorted({"KVFTP", "KVHL7PROC", "KVREMALERT", "KVUPLOAD"});
    return {};
}

// The comparison is exact, so "inbound" gets an empty list, unlike the case-blind
// IndexIgnoringCase.
std::vector<std::string> ConfigDataTypes(const std::string& direction) {
    if (direction == "INBOUND")
        return Sorted({"CUSTOM-ADT",          "CUSTOM-ORDERS",       "HL7-ADT",           "HL7-ORDERS",
                       "HL7-MFN",             "IMPORT-REPORTS",      "HL7-SUI",           "ALLSCRIPTS_XML_WAV",
                       "ARRENDALE_TXT_WAV",   "CORVELLO_HED_QNF",    "QUINTARO_WAV",      "CRESCENDO_TXT_WAV",
                       "DICTAPHONE_WAV",      "DIGISCRIBE_WAV",      "DVI_TXT_WAV",       "DVI_VOX",
                       "DVI_WAV",             "FUSION_WAV",          "FUSION_TXT_WAV",    "FUTURENET_INF_WAV",
                       "GENERIC_XML_WAV",     "GDPI_XML_WAV",        "IKNOWMED_XML_WAV",  "MOBILE_TXT_WAV",
                       "OLYMPUS_DSS",         "OLYMPUS_DS2",         "PCDART_WAV",        "GENERIC_WAV",
                       "GSM_WAV",             "ORATOR_WAV",          "VOICESCRPT_XML_WAV", "VOICESCRPT2_XML_WAV",
                       "VOICESCRPT3_XML_WAV", "MP3",                 "WMA",               "EPICDICT_XML_WAV",
                       "PCM_SPHERE_WAV"});
    if (direction == "OUTBOUND")
        return Sorted({"HL7-REPORTS", "HL7-REPORTS1", "HL7-REPORTS2", "RTF", "WORD", "DOC", "PDF", "OTHER", "TEXT",
                       "CDA", "DUNAVERISTA", "DICTAPHONE", "HPF-COLD-FEED", "HTML", "PT-LOCATIONS"});
    return {};
}

const std::vector<std::string>& ConfigDirections() {
    static const std::vector<std::string> items = {"", "INBOUND", "OUTBOUND"};
    return items;
}

const std::vector<std::string>& ConfigProdTestItems() {
    static const std::vector<std::string> items = {"PROD", "PROD1", "PROD2", "TEST", "TEST1", "TEST2"};
    return items;
}

// Both sides are upper-cased and the first hit wins, so items differing only in case give the
// earlier index; e.g. "outbound" in ConfigDirections() gives 2.
int IndexIgnoringCase(const std::vector<std::string>& items, const std::string& value) {
    const std::string wanted = UpperCase(value);
    for (size_t i = 0; i < items.size(); ++i) {
        if (UpperCase(items[i]) == wanted) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace kv
