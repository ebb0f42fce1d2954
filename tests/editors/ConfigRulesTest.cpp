// The rules of the program configuration editor: its lists, its checks and its standard mappings.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "TempFolder.h"
#include "data/Installation.h"
#include "data/TableClasses.h"
#include "editors/ConfigLists.h"
#include "editors/ConfigMapping.h"
#include "editors/ConfigParams.h"
#include "editors/ConfigTableOpen.h"
#include "editors/ConfigValidation.h"
#include "util/Dialogs.h"
#include "util/Exceptions.h"

using namespace kv;

namespace {

using Items = std::vector<std::string>;

}  // namespace

// Source modes '1' and '3' share the same full program list and '2' has its own four programs. Any
// other mode, including a blank, gets an empty list.
TEST(ConfigLists, ProgramsFollowTheSourceMode) {
    const Items full = {"KVFTP", "KVHL7PROC", "KVMFN", "KVMPI", "KVORDER", "KVPTLOC", "KVRECV", "KVREPIMP", "KVSCHED"};
    const struct {
        char mode;
        Items programs;
    } cases[] = {{'1', full}, {'3', full}, {'2', {"KVFTP", "KVHL7PROC", "KVREMALERT", "KVUPLOAD"}}, {'4', {}}, {' ', {}}};
    for (const auto& c : cases) EXPECT_EQ(ConfigProgramNames(c.mode), c.programs) << c.mode;
}

TEST(ConfigLists, DataTypesFollowTheDirectionSorted) {
    const Items inbound = ConfigDataTypes("INBOUND");
    const Items outbound = ConfigDataTypes("OUTBOUND");
    // The inbound list is checked only by its size, its order, its two ends and a few sample
    // members. The outbound list is compared whole.
    EXPECT_EQ(inbound.size(), 37u);
    EXPECT_EQ(outbound, (Items{"CDA", "DICTAPHONE", "DOC", "DUNAVERISTA", "HL7-REPORTS", "HL7-REPORTS1", "HL7-REPORTS2",
                               "HPF-COLD-FEED", "HTML", "OTHER", "PDF", "PT-LOCATIONS", "RTF", "TEXT", "WORD"}));
    EXPECT_TRUE(std::is_sorted(inbound.begin(), inbound.end()));
    EXPECT_EQ(inbound.front(), "ALLSCRIPTS_XML_WAV");
    EXPECT_EQ(inbound.back(), "WMA");
    for (const char* type : {"HL7-ADT", "HL7-SUI", "PCM_SPHERE_WAV", "VOICESCRPT3_XML_WAV", "CORVELLO_HED_QNF"})
        EXPECT_GE(IndexIgnoringCase(inbound, type), 0) << type;
    // The direction must match exactly: lower case "inbound", an empty string and "BOTH" all give
    // an empty list.
    for (const char* direction : {"", "inbound", "BOTH"}) EXPECT_TRUE(ConfigDataTypes(direction).empty()) << direction;
}

// The lookup ignores case but not padding, so "HL7-ADT " with a trailing space is not found. "RTF"
// is missing because it is an outbound type only.
TEST(ConfigLists, AStoredValueIsFoundWithoutRegardToCase) {
    const Items types = ConfigDataTypes("INBOUND");
    const struct {
        std::string value;
        bool found;
    } cases[] = {{"HL7-ADT", true}, {"hl7-adt", true}, {"Hl7-Adt", true}, {"HL7-ADT ", false}, {"", false}, {"RTF", false}};
    for (const auto& c : cases) {
        const int at = IndexIgnoringCase(types, c.value);
        EXPECT_EQ(at >= 0, c.found) << c.value;
        if (c.found) {
            // The index found points at the list's own upper-case spelling, whatever the case of
            // the stored value.
            EXPECT_EQ(types[static_cast<size_t>(at)], "HL7-ADT");
        }
    }
    // The direction list starts with an empty entry, so a record can have no direction.
    EXPECT_EQ(ConfigDirections(), (Items{"", "INBOUND", "OUTBOUND"}));
    EXPECT_EQ(ConfigProdTestItems(), (Items{"PROD", "PROD1", "PROD2", "TEST", "TEST1", "TEST2"}));
}

// The three lists are checked in the order PROGRAM, DIRECTION, DATA TYPE. The first one not
// selected throws EVeltError, and only that list is passed to the callback, so later gaps are not
// reported in the same call.
TEST(ConfigValidation, TheFirstListWithoutSelectionRefuses) {
    using L = ConfigList;
    const struct {
        ConfigSelection selection;
        std::string message;
        std::vector<L> shown;
    } cases[] = {
        {{false, false, false}, "PROGRAM is a required field", {L::Program}},
        {{false, true, true}, "PROGRAM is a required field", {L::Program}},
        {{true, false, false}, "DIRECTION is a required field", {L::Direction}},
        {{true, false, true}, "DIRECTION is a required field", {L::Direction}},
        {{true, true, false}, "DATA TYPE is a required field", {L::DataType}},
        {{true, true, true}, "", {}},
    };
    for (const auto& c : cases) {
        std::vector<L> shown;
        std::string message;
        // The message stays empty when nothing is thrown, which is how the case with all three
        // selected is compared against "".
        try {
            ValidateConfigRecord(c.selection, [&](L list) { shown.push_back(list); });
        } catch (const EVeltError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(shown, c.shown) << c.message;
    }
}

// Each test forces source mode '1' and opens the configuration table in a temporary folder. It
// posts one record whose MAPPING is "OLD,PID,1,," and leaves that record in edit, so a loaded
// mapping can be written to it.
class ConfigTable : public ::testing::Test {
public:
    void SetUp() override {
        // The installation's mode is saved so that TearDown can restore it for later tests.
        savedMode_ = Installation().sourceMode;
        Installation().sourceMode = '1';
        config.Open(0, folder.Path());
        config.AppendRec();
        config.sStr("PROGRAM", "KVMPI");
        config.sStr("MAPPING", "OLD,PID,1,,");
        config.PostRec();
        config.Edit();
    }
    void TearDown() override {
        // Cancel drops whatever the test wrote into the record. The empty dialog list clears the
        // scripted answers so they do not reach other tests.
        config.Cancel();
        SetOperatorDialogs({});
        Installation().sourceMode = savedMode_;
    }
    test::TempFolder folder;
    Config_Table config;
    char savedMode_ = '1';
};

TEST_F(ConfigTable, StandardMappingsLoadOnlyOnYesAndWhenTheFileExists) {
    // The four standard mappings come in a fixed order, so indexes 0, 1 and 3 below are ADT,
    // Orders and SIU.
    ASSERT_EQ(StandardMappings().size(), 4u);
    std::vector<std::string> captions, files;
    for (const StandardMapping& m : StandardMappings()) {
        captions.push_back(m.caption);
        files.push_back(m.file);
    }
    EXPECT_EQ(captions, (Items{"HL7 ADT", "HL7 Orders", "HL7 MFN", "HL7 SIU"}));
    EXPECT_EQ(files, (Items{"hl7_adt.map", "hl7_orm.map", "hl7_mfn.map", "hl7_sui.map"}));
    // Only the ADT file exists in the folder. Its CRLF line break is expected back unchanged in
    // the MAPPING memo.
    folder.Write("hl7_adt.map", "LASTNAME,PID,5,1,\r\nDOB,PID,7,,DATE");
    const StandardMapping& adt = StandardMappings()[0];
    const StandardMapping& orm = StandardMappings()[1];
    const struct {
        const StandardMapping* mapping;
        bool yes;
        bool loaded;
        std::string mapping_after;
    } cases[] = {
        {&adt, false, false, "OLD,PID,1,,"},
        {&orm, true, false, "OLD,PID,1,,"},  // no hl7_orm.map: nothing changes
        {&adt, true, true, "LASTNAME,PID,5,1,\r\nDOB,PID,7,,DATE"},
    };
    // Every case asks exactly one question, the mapping's own, even when its file is missing. A No
    // leaves MAPPING alone, a Yes with no file returns false and also leaves it, and a Yes with
    // the file replaces the whole memo.
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        // The scripted dialog records each question it is shown and answers with the case's yes or
        // no.
        SetOperatorDialogs({[&](const std::string& q) {
            asked.push_back(q);
            return c.yes;
        }});
        EXPECT_EQ(LoadStandardMapping(config, *c.mapping, folder.Path()), c.loaded);
        EXPECT_EQ(asked, (Items{c.mapping->question}));
        EXPECT_EQ(config.vStr("MAPPING"), c.mapping_after);
    }
    EXPECT_EQ(adt.question, "OK to load the mapping table with a standard ADT mapping?");
    EXPECT_EQ(StandardMappings()[3].question, "OK to load the mapping table with a standard SUI mapping?");
}

TEST(ConfigMapping, TheReferenceListsEveryFormatCode) {
    const std::string text = MappingFormatReference();
    // Calling rfind at position 0 only tests whether the text starts with the heading.
    EXPECT_EQ(text.rfind("HL7 INBOUND FORMAT CODES\n", 0), 0u);
    EXPECT_EQ(MappingFormatCodes().size(), 12u);
    for (const MappingFormatCode& c : MappingFormatCodes())
        EXPECT_NE(text.find(c.code + " = " + c.meaning), std::string::npos) << c.code;
}

// Definitions are keyed by FIELD and KEY. For KVMPI, the "A" record is chosen over "B" even though
// it was appended later, because it comes first in key order. Its DATA is split at CRLF into one
// item per line. An unknown or empty program gives no value rather than an empty list.
TEST(ConfigParams, DefinitionsAreFoundByTheProgramOnTheFirstRecordOfItsKey) {
    test::TempFolder folder;
    const char savedMode = Installation().sourceMode;
    Installation().sourceMode = '1';  // the definitions table in the folder given
    Params_Table params;
    params.Open(0, folder.Path());
    for (const auto& [field, key, data] : std::vector<std::array<const char*, 3>>{
             {"KVMPI", "B", "Second;Second"}, {"KVMPI", "A", "First;First\r\nMore;More"}, {"KVFTP", "", "Host;Host"}}) {
        params.AppendRec();
        params.sStr("FIELD", field);
        params.sStr("KEY", key);
        params.sStr("DATA", data);
        params.PostRec();
    }
    EXPECT_EQ(ConfigParamDefinitions(params, "KVMPI"), (Items{"First;First", "More;More"}));
    EXPECT_EQ(ConfigParamDefinitions(params, "KVFTP"), (Items{"Host;Host"}));
    EXPECT_FALSE(ConfigParamDefinitions(params, "KVSCHED").has_value());
    EXPECT_FALSE(ConfigParamDefinitions(params, "").has_value());
    Installation().sourceMode = savedMode;
}

// A configuration table that lost a field is given it back when opened in source mode "2" only.
TEST(ConfigTableOpen, SourceModeTwoVerifiesTheStructure) {
    test::TempFolder root;
    // The whole installation is copied because SetRootFolder changes its folders, and the copy is
    // put back at the end.
    const TInstallation saved = Installation();
    SetRootFolder(root.Path() + "root");
    for (const char mode : {'1', '2'}) {
        Installation().sourceMode = mode;
        {
            Config_Table config;
            // The first open in a fresh shared folder creates the table, so its structure is
            // expected to match.
            OpenConfigTable(config);
            ASSERT_TRUE(config.StructureMatches());
        }
        sqlite3* db = nullptr;
        // The MEMO column is dropped straight through SQLite on the CONFIG.ADT file, behind the
        // table class's back.
        ASSERT_EQ(sqlite3_open((Installation().sharedFolder + "CONFIG.ADT").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "ALTER TABLE CONFIG DROP COLUMN MEMO", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        Config_Table config;
        OpenConfigTable(config);
        // Only mode '2' gives the column back on opening; in mode '1' the structure still lacks
        // it.
        EXPECT_EQ(config.StructureMatches(), mode == '2') << mode;
        config.CloseTable();
        // The shared folder is removed so the next mode starts again from a newly created table.
        std::filesystem::remove_all(Installation().sharedFolder);
    }
    Installation() = saved;
}
