// The demo installation's parameter definitions for kvsample, written by the real kvdemo.
#include <gtest/gtest.h>

#include "ServiceTables.h"
#include "editors/ParamDefinition.h"
#include "editors/ServiceProgram.h"
#include "platform/Process.h"

using namespace kv;

namespace {

// The keys and kinds of the field lines of `lines`.
std::vector<std::string> FieldKeys(const std::vector<std::string>& lines) {
    std::vector<std::string> keys;
    for (const ParamDefinition& def : ParseParamDefinitions(lines)) {
        if (def.kind == ParamLineKind::Field) keys.push_back(def.key + (def.yesNo ? ":B" : ":C"));
    }
    return keys;
}

}  // namespace

TEST(DemoParams, KvsampleHasItsDefinitionsAndServicesTheirParameters) {
    test::ServiceTables t;
    t.jobCtrl.CloseTable();
    t.params.CloseTable();
    for (int run = 0; run < 2; ++run) ASSERT_EQ(RunWinPgm(KVDEMO_PROGRAM, t.folder.Path(), true), 0);
    t.jobCtrl.Open(0, t.folder.Path());
    t.params.Open(0, t.folder.Path());
    EXPECT_EQ(t.params.RecordCount(), 1);  // a second run adds nothing
    ASSERT_TRUE(t.jobCtrl.FindKey({"KVSAMPLE1"}));
    EXPECT_EQ(t.jobCtrl.vStr("INIPARAMS"), "STAMPSECS=2");
    const auto lines = ParamDefinitionsOf(t.params, t.jobCtrl.vStr("PROGRAM"));
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(FieldKeys(*lines), (std::vector<std::string>{"StampSecs:C", "Busy:B", "NoStamp:B", "CrashAfter:C",
                                                           "IgnoreClose:B", "NoPid:B"}));
    for (const ParamDefinition& def : ParseParamDefinitions(*lines)) EXPECT_LE(def.hint.size(), kParamHintLength);
}
