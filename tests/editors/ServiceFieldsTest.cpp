// The text edits of the service editor: which force upper case and how long each may be.
#include "editors/ServiceFields.h"

#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "ServiceTables.h"
#include "util/StrUtil.h"

using namespace kv;

// Names are looked up in either case: "CODE" and "servername" both resolve. Each edit carries its
// upper-case rule, its length limit and its page.
TEST(ServiceFields, UpperCaseAndLengthRules) {
    const struct {
        const char* field;
        bool upperCase;
        int maxLength;
        const char* page;
    } cases[] = {
        {"CODE", true, 0, "Main"},          {"servername", true, 0, "Main"},
        {"schdow", true, 0, "Schedule"},    {"program", false, 0, "Main"},  // executables are case-sensitive
        {"sourcepath", false, 0, "Main"},   {"sourcemask", false, 0, "Main"},
        {"desc", false, 0, "Main"},         {"params", false, 0, "Main"},
        {"runsecs", false, 3, "Main"},      {"schdom", false, 2, "Schedule"},
        {"schtime1", false, 5, "Schedule"}, {"schtime4", false, 5, "Schedule"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const ServiceFieldEdit& edit = ServiceFieldEditOf(c.field);
        EXPECT_EQ(edit.upperCase, c.upperCase);
        EXPECT_EQ(edit.maxLength, c.maxLength);
        EXPECT_EQ(edit.page, c.page);
    }
    // A field that has no edit makes the lookup throw a message naming that field.
    EXPECT_EQ(test::MessageOf([] { ServiceFieldEditOf("mapping"); }), "No edit for field mapping");
}

// Every edit's field, upper-cased, must be a column of the job control table, and every control
// name starts with "edt".
TEST(ServiceFields, EveryEditNamesAFieldOfTheServiceRecord) {
    test::ServiceTables t;
    for (const ServiceFieldEdit& edit : ServiceFieldEdits()) {
        EXPECT_GE(t.jobCtrl.FieldIndex(UpperCase(edit.field)), 0) << edit.field;
        EXPECT_EQ(edit.control.substr(0, 3), "edt");
    }
}
