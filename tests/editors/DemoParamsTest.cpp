// The demo installation's parameter definitions for kvsample, written by the real kvdemo.
#include <gtest/gtest.h>

#include <filesystem>

#include "ServiceTables.h"
#include "editors/AlertValidation.h"
#include "editors/ConfigLists.h"
#include "editors/ConfigMapping.h"
#include "editors/ConfigParams.h"
#include "editors/ParamDefinition.h"
#include "editors/ServiceProgram.h"
#include "platform/Process.h"

using namespace kv;

namespace {

// The keys and kinds of the field lines of `lines`.
std::vector<std::string> FieldKeys(const std::vector<std::string>& lines) {
    // Headings and blank lines are skipped. Each field is reported as its key plus ":B" for a
    // yes/no field or ":C" otherwise, so both the order and the kinds are compared.
    std::vector<std::string> keys;
    for (const ParamDefinition& def : ParseParamDefinitions(lines)) {
        if (def.kind == ParamLineKind::Field) keys.push_back(def.key + (def.yesNo ? ":B" : ":C"));
    }
    return keys;
}

}  // namespace

TEST(DemoParams, KvsampleHasItsDefinitionsAndServicesTheirParameters) {
    test::ServiceTables t;
    // Both tables are closed while the kvdemo process writes to the same folder, and they are
    // reopened after it finishes.
    t.jobCtrl.CloseTable();
    t.params.CloseTable();
    // kvdemo runs twice, so the counts below also show that a second run adds no duplicates.
    for (int run = 0; run < 2; ++run) ASSERT_EQ(RunWinPgm(KVDEMO_PROGRAM, t.folder.Path(), true), 0);
    t.jobCtrl.Open(0, t.folder.Path());
    t.params.Open(0, t.folder.Path());
    EXPECT_EQ(t.params.RecordCount(), 2);  // kvsample and KVMPI; a second run adds nothing
    ASSERT_TRUE(t.jobCtrl.FindKey({"KVSAMPLE1"}));
    EXPECT_EQ(t.jobCtrl.vStr("INIPARAMS"), "STAMPSECS=2");
    // The definitions are looked up by the PROGRAM that the KVSAMPLE1 job record names.
    const auto lines = ParamDefinitionsOf(t.params, t.jobCtrl.vStr("PROGRAM"));
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(FieldKeys(*lines), (std::vector<std::string>{"StampSecs:C", "Busy:B", "NoStamp:B", "CrashAfter:C",
                                                           "IgnoreClose:B", "NoPid:B"}));
    // Every hint, headings included, must fit the editor's hint length limit.
    for (const ParamDefinition& def : ParseParamDefinitions(*lines)) EXPECT_LE(def.hint.size(), kParamHintLength);
}

// The program configuration and alerts records kvdemo writes are ones the editors accept, and
// the demo ships a file for every standard mapping.
TEST(DemoParams, ConfigurationsAndAlertsAreValidAndEveryStandardMappingHasItsFile) {
    test::ServiceTables t;
    t.jobCtrl.CloseTable();
    t.params.CloseTable();
    for (int run = 0; run < 2; ++run) ASSERT_EQ(RunWinPgm(KVDEMO_PROGRAM, t.folder.Path(), true), 0);
    t.params.Open(0, t.folder.Path());
    Config_Table config;
    config.Open(0, t.folder.Path());
    EXPECT_EQ(config.RecordCount(), 3);
    // Each configuration record must name a program from the mode '1' list and a data type from
    // the list for its own direction.
    for (config.First(); !config.Eof(); config.Next()) {
        const std::string program = config.vStr("PROGRAM");
        EXPECT_GE(IndexIgnoringCase(ConfigProgramNames('1'), program), 0) << program;
        EXPECT_GE(IndexIgnoringCase(ConfigDataTypes(config.vStr("DIRECTION")), config.vStr("DATATYPE")), 0) << program;
    }
    const auto mpi = ConfigParamDefinitions(t.params, "KVMPI");
    ASSERT_TRUE(mpi.has_value());
    EXPECT_EQ(FieldKeys(*mpi), (std::vector<std::string>{"InFolder:C", "FileMask:C", "DoneFolder:C", "MatchOnSSN:B",
                                                         "UpdateNames:B", "Facility:C"}));
    Alerts_Table alerts;
    alerts.Open(0, t.folder.Path());
    EXPECT_EQ(alerts.RecordCount(), 3);
    for (alerts.First(); !alerts.Eof(); alerts.Next()) {
        // The control callback is ignored; only whether validation throws matters here.
        EXPECT_NO_THROW(ValidateAlertRecord(alerts, [](AlertControl) {})) << alerts.vStr("ALERTID");
    }
    for (const StandardMapping& m : StandardMappings())
        EXPECT_TRUE(std::filesystem::is_regular_file(std::string(KVDEMO_MAPS) + "/" + m.file)) << m.file;
}
