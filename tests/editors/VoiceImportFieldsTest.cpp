// The one-line edits of the voice import editor: case, numbers, pages.
#include "editors/VoiceImportFields.h"

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "TestHelpers.h"
#include "data/Installation.h"
#include "data/VoiceImportTable.h"
#include "util/StrUtil.h"

using namespace kv;

// Each field's edit says whether typing upper-cases, whether only digits pass, and the caption of
// its page. The lookup ignores case, so "CODE" and "desc" both resolve. The filename-piece
// captions carry their surrounding spaces, and a field with no edit, such as misc, throws "No edit
// for field misc".
TEST(VoiceImportFields, CaseNumberAndPageRules) {
    const struct {
        const char* field;
        bool upperCase, number;
        const char* page;
    } cases[] = {
        {"CODE", true, false, "Main"},           {"desc", true, false, "Main"},
        {"path", false, false, "Main"},  // folders are case-sensitive
        {"defsite", true, false, "Main"},        {"defform", true, false, "Main"},
        {"defdoctor", true, false, "Main"},      {"vstatus", false, false, "Main"},  // "un" is refused, not mended
        {"minbytes", false, true, "Main"},       {"vrdocext", true, false, "Voice Rec Training"},
        {"vrdoctor", true, false, "Voice Rec Training"}, {"sitepiece", false, true, " Site "},
        {"authdelim", false, false, " Author "}, {"worktypepiece", false, true, " Work Type "},
        {"subjectfield", true, false, " Subject ID "}, {"groupdelim", false, false, " Group "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const VoiceImportFieldEdit& edit = VoiceImportFieldEditOf(c.field);
        EXPECT_EQ(edit.upperCase, c.upperCase);
        EXPECT_EQ(edit.number, c.number);
        EXPECT_EQ(edit.page, c.page);
    }
    EXPECT_EQ(test::MessageOf([] { VoiceImportFieldEditOf("misc"); }), "No edit for field misc");
}

// Every listed edit must name a field of the profile table once upper-cased. A digits-only edit
// must name a numeric ('N') field and any other edit a character ('C') field, and its control must
// be "edt" plus the field as written.
TEST(VoiceImportFields, EveryEditNamesAFieldOfTheProfileRecordOfItsType) {
    test::TempFolder dir;
    // The source mode is set before the table opens and put back afterwards, so later tests see
    // the old value.
    const char savedMode = Installation().sourceMode;
    Installation().sourceMode = '1';
    VoiceImport_Table t;
    t.Open(0, dir.Path());
    for (const VoiceImportFieldEdit& edit : VoiceImportFieldEdits()) {
        SCOPED_TRACE(edit.field);
        const int at = t.FieldIndex(UpperCase(edit.field));
        ASSERT_GE(at, 0);
        EXPECT_EQ(t.Fields()[static_cast<size_t>(at)].type, edit.number ? 'N' : 'C');
        EXPECT_EQ(edit.control, "edt" + edit.field);
    }
    Installation().sourceMode = savedMode;
}
