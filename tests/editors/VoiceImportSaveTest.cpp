// What the voice import editor writes itself when it saves a profile.
#include "editors/VoiceImportSave.h"

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "data/Installation.h"
#include "data/VoiceImportTable.h"
#include "util/Clock.h"
#include "util/Exceptions.h"

using namespace kv;

// The fake clock fixes the time used for the stamp. Each case posts a record, reopens it for edit
// and may change it before VoiceImportBeforeSave runs. Only a modified record has its parameter
// callback called, the stamp set and NOIMPORT set when training is on, so "unchanged" keeps False
// despite training. A callback exception escapes, and after Cancel the posted values remain.
TEST(VoiceImportSave, TrainingSetsNoImportAndTheStampOnlyForAModifiedRecord) {
    FakeClock clock(MakeLocalTime(2026, 3, 5, 14, 7, 9));
    ScopedClock scoped(clock);
    const char savedMode = Installation().sourceMode;
    Installation().sourceMode = '1';
    const struct {
        const char* name;
        bool modify, training, paramsRefuse;
        bool paramsCalled;
        std::string raised, noImport, stamp, misc;
    } cases[] = {
        {"unchanged", false, true, false, false, "", "False", "", "A=1"},
        {"modified", true, false, false, true, "", "False", "03/05/2026 14:07:09", "A=2"},
        {"modified, training", true, true, false, true, "", "True", "03/05/2026 14:07:09", "A=2"},
        {"parameters refused", true, true, true, true, "Please enter a value for required field", "False", "", "A=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder dir;
        VoiceImport_Table t;
        t.Open(0, dir.Path());
        t.AppendRec();
        t.sStr("CODE", "P1");
        t.sBool("NOIMPORT", false);
        t.sBool("VRTRAINING", c.training);
        t.sStr("MISC", "A=1");
        t.PostRec();
        // Edit reopens the posted record, so the hook sees it as modified only when a case changes
        // DESC.
        t.Edit();
        if (c.modify) t.sStr("DESC", "changed");
        bool called = false;
        std::string raised;
        try {
            VoiceImportBeforeSave(t, [&] {
                called = true;
                if (c.paramsRefuse) throw Exception("Please enter a value for required field");
                t.sStr("MISC", "A=2");
            }, "");
            t.PostRec();
        } catch (const Exception& e) {
            raised = e.what();
            // Cancel drops the pending edit, so FindKey below reads the posted values.
            t.Cancel();
        }
        EXPECT_EQ(called, c.paramsCalled);
        EXPECT_EQ(raised, c.raised);
        ASSERT_TRUE(t.FindKey({"", "P1"}));
        EXPECT_EQ(t.vStr("NOIMPORT"), c.noImport);
        EXPECT_EQ(t.vStr("DateLastModified"), c.stamp);
        EXPECT_EQ(t.vStr("UserLastModified"), "");
        EXPECT_EQ(t.vStr("MISC"), c.misc);
    }
    Installation().sourceMode = savedMode;
}
