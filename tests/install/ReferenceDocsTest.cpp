// The operator's reference pages name what the programs have: every field of the service control
// table has its row in docs/fields.md, and every row there is a field of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

#include "TempFolder.h"
#include "data/Installation.h"
#include "data/TableClasses.h"

using namespace kv;

TEST(ReferenceDocs, EveryServiceFieldHasItsRowInFieldsPage) {
    test::TempFolder dir;
    Installation().sourceMode = '1';
    JobCtrl_Table table;
    table.Open(0, dir.Path());
    std::set<std::string> fields;
    for (const FieldDesc& field : table.Fields()) fields.insert(field.name);
    ASSERT_EQ(fields.size(), 53u);

    std::istringstream page(test::ReadAll(std::string(KV_SOURCE_DIR) + "/docs/fields.md"));
    const std::regex row(R"(^\| `([A-Za-z0-9_]+)` \|.*)");
    std::set<std::string> documented;
    std::smatch match;
    for (std::string line; std::getline(page, line);) {
        if (!std::regex_match(line, match, row)) continue;
        EXPECT_TRUE(documented.insert(match[1]).second) << match[1] << " has two rows";
        // Meaning, values, writer and example: five cells at least.
        EXPECT_GE(std::count(line.begin(), line.end(), '|'), 6) << line;
    }
    for (const std::string& field : fields) EXPECT_TRUE(documented.count(field)) << field << " has no row in docs/fields.md";
    for (const std::string& name : documented) EXPECT_TRUE(fields.count(name)) << name << " is no field of the table";
}
