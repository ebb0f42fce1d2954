// Which definitions the Initialization page of a service shows, on a real definitions table.
#include "editors/ServiceProgram.h"

#include <gtest/gtest.h>

#include "ServiceTables.h"

using namespace kv;

TEST(ServiceProgram, ProgramCode) {
    // The code is the text before the first dot, upper-cased: "a.b.c" gives "A", and ".exe" gives
    // an empty code.
    const std::pair<std::string, std::string> cases[] = {
        {"kvcomm.exe", "KVCOMM"}, {"KVFTP.EXE", "KVFTP"}, {"kvsample", "KVSAMPLE"}, {"a.b.c", "A"}, {"", ""},
        {".exe", ""},
    };
    for (const auto& [program, code] : cases) EXPECT_EQ(ProgramCode(program), code) << program;
}

TEST(ServiceProgram, TheTenProgramsWithoutParameterPage) {
    // Only these exact upper-case codes qualify. "kvmpi" in lower case and the longer "KVMPI2" do
    // not.
    for (const char* code : {"KVIWEB", "KVHL7", "KVMPI", "KVUPLOAD", "KVORDER", "KVPTLOC", "KVRECV", "KVREPIMP", "KVFTP",
                             "KVREMALERT"}) {
        EXPECT_TRUE(ProgramHasNoParamPage(code)) << code;
    }
    for (const char* code : {"KVCOMM", "KVSAMPLE", "kvmpi", "KVMPI2", ""}) EXPECT_FALSE(ProgramHasNoParamPage(code)) << code;
}

TEST(ServiceProgram, DefinitionsFoundByProgramCode) {
    test::ServiceTables t;
    t.AddDefinitions("KVCOMM", "B", "Second;Second record");
    // KVCOMM has two records. The expected lines come from the one with key A, though the one with
    // key B was added first.
    t.AddDefinitions("KVCOMM", "A", "Timeout;Time out;c;3\r\n#Heading\r\nPath;Path");
    // KVMPI has definitions but no parameter page, so no lines are found for it.
    t.AddDefinitions("KVMPI", "", "Ignored;Never shown");
    // KVSAMPLEX does not match "kvsample", so codes must match whole.
    t.AddDefinitions("KVSAMPLEX", "", "Other;Other program");
    using Lines = std::vector<std::string>;
    const struct {
        std::string program;
        std::optional<Lines> lines;
    } cases[] = {
        {"kvcomm.exe", Lines{"Timeout;Time out;c;3", "#Heading", "Path;Path"}},
        {"KVCOMM", Lines{"Timeout;Time out;c;3", "#Heading", "Path;Path"}},
        {"KVMPI.EXE", std::nullopt},
        {"kvsample", std::nullopt},
        {"", std::nullopt},
    };
    // The lines are split at CRLF and keep heading lines such as "#Heading". The result is
    // std::nullopt when nothing applies.
    for (const auto& c : cases) EXPECT_EQ(ParamDefinitionsOf(t.params, c.program), c.lines) << c.program;
}
