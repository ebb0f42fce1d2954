// What the service editor writes itself: the machine's server name and the last-modified stamp.
#include "editors/ServiceSave.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "ServiceTables.h"
#include "util/Clock.h"
#include "util/Exceptions.h"

using namespace kv;

TEST(ServiceSave, ThisMachineWritesOnlyADifferentName) {
    // Sets a known machine name for ApplyThisMachine to read.
    setenv("COMPUTERNAME", "buildhost", 1);
    const struct {
        std::string stored, editText;
        bool written;
        std::string after;
    } cases[] = {
        {"", "", true, "BUILDHOST"},
        {"OTHER", "OTHER", true, "BUILDHOST"},
        {"BUILDHOST", "BUILDHOST", false, "BUILDHOST"},
        {"buildhost", "buildhost", false, "buildhost"},
        {"BUILDHOST", "BuildHost", false, "BUILDHOST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.editText);
        test::ServiceTables t;
        t.AddService("KVCOMM", "kvcomm");
        // Posting the stored name and then editing again starts each case with an unmodified
        // record.
        t.jobCtrl.Edit();
        t.jobCtrl.sStr("SERVERNAME", c.stored);
        t.jobCtrl.PostRec();
        t.jobCtrl.Edit();
        EXPECT_EQ(ApplyThisMachine(t.jobCtrl, c.editText), c.written);
        EXPECT_EQ(t.jobCtrl.Modified(), c.written);
        t.jobCtrl.PostRec();
        ASSERT_TRUE(t.jobCtrl.FindKey({"KVCOMM"}));
        EXPECT_EQ(t.jobCtrl.vStr("SERVERNAME"), c.after);
    }
    // Removes the variable again once all cases have run.
    unsetenv("COMPUTERNAME");
}

TEST(ServiceSave, StampAndParametersOnlyForAModifiedRecord) {
    // The fake clock is installed for this scope, so the stamp is predictable.
    FakeClock clock(MakeLocalTime(2026, 3, 5, 14, 7, 9));
    ScopedClock scoped(clock);
    const struct {
        const char* name;
        bool modify;
        bool paramsRefuse;
        bool paramsCalled;
        std::string raised;
        std::string stamp, user;
    } cases[] = {
        {"unchanged", false, false, false, "", "", ""},
        {"modified", true, false, true, "", "03/05/2026 14:07:09", "ANN"},
        {"parameters refused", true, true, true, "Please enter a value for required field", "", ""},
    };
    // Unchanged records get no callback and no stamp. Modified ones get the callback and then the
    // stamp and user. If the callback throws, the exception leaves ServiceBeforeSave, and nothing
    // is stored.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ServiceTables t;
        t.AddService("KVCOMM", "kvcomm", "A=1");
        t.jobCtrl.Edit();
        if (c.modify) t.jobCtrl.sStr("DESC", "changed");
        bool called = false;
        std::string raised;
        try {
            // The callback writes new parameters, or throws to refuse the save.
            ServiceBeforeSave(t.jobCtrl, [&] {
                called = true;
                if (c.paramsRefuse) throw Exception("Please enter a value for required field");
                t.jobCtrl.sStr("INIPARAMS", "A=2");
            }, "ANN");
            t.jobCtrl.PostRec();
        } catch (const Exception& e) {
            raised = e.what();
            // Cancel drops the unposted edit so the stored record can be read again.
            t.jobCtrl.Cancel();
        }
        EXPECT_EQ(called, c.paramsCalled);
        EXPECT_EQ(raised, c.raised);
        ASSERT_TRUE(t.jobCtrl.FindKey({"KVCOMM"}));
        // Read by mixed-case names; the test expects these to find the same fields.
        EXPECT_EQ(t.jobCtrl.vStr("DateLastModified"), c.stamp);
        EXPECT_EQ(t.jobCtrl.vStr("UserLastModified"), c.user);
        // Parameters change only when the callback ran and did not refuse.
        EXPECT_EQ(t.jobCtrl.vStr("INIPARAMS"), c.paramsCalled && c.raised.empty() ? "A=2" : "A=1");
    }
}
