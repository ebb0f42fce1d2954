// The typed vocabulary of the tables: field types by letter, name and declared SQL type, and
// the two rules by which a service record's MODE and STATUS are read, and the record's field names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "data/FieldType.h"
#include "data/ServiceRecord.h"
#include "data/TableClasses.h"

using namespace kv;

// Each case is looked up four ways: by upper-case letter, by lower-case letter, by name, and by
// the SQL type its own description declares. The last lookup is a round trip, so no SQL type text
// is written in the test.
TEST(Vocabulary, EveryFieldTypeIsFoundByLetterNameAndSqlType) {
    const struct {
        char letter;
        const char* name;
        FieldType type;
        // keyWidth and fixedLength are compared exactly as listed against what Describe returns
        // for the type.
        int keyWidth, fixedLength;
    } cases[] = {
        {'A', "AutoInc", FieldType::AutoInc, 20, 1},  {'B', "Binary", FieldType::Binary, 20, 0},
        {'C', "Char", FieldType::Char, 0, 0},         {'D', "Date", FieldType::Date, 8, 8},
        {'E', "Double", FieldType::Double, 24, 0},    {'I', "Integer", FieldType::Integer, 20, 0},
        {'L', "Logical", FieldType::Logical, 1, 1},   {'M', "Memo", FieldType::Memo, 20, 10},
        {'N', "Numeric", FieldType::Numeric, 0, 0},   {'T', "TimeStamp", FieldType::TimeStamp, 19, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FieldTypeOfLetter(c.letter), c.type);
        // Shifting by 'a' - 'A' gives the lower-case letter, for example 'M' - 'A' + 'a' = 'm', so
        // a lookup by letter must ignore case.
        EXPECT_EQ(FieldTypeOfLetter(static_cast<char>(c.letter - 'A' + 'a')), c.type);
        EXPECT_EQ(FieldTypeNamed(c.name), c.type);
        const FieldTypeInfo& info = Describe(c.type);
        EXPECT_EQ(info.letter, c.letter);
        // The SQL type comes from Describe rather than from the case, so this passes only if the
        // declared SQL type maps back to the same FieldType.
        EXPECT_EQ(FieldTypeOfSqlType(info.sqlType), c.type);
        EXPECT_EQ(info.keyWidth, c.keyWidth);
        EXPECT_EQ(info.fixedLength, c.fixedLength);
    }
    // An unknown letter or name must give a result that tests false, not some default type.
    EXPECT_FALSE(FieldTypeOfLetter('X'));
    EXPECT_FALSE(FieldTypeNamed("Float"));
}

// The two mode readings differ. ModeForSupervision matches only the exact stored upper-case word,
// so "Automatic" and " SCHEDULED " read as Other. ModeForGlyph ignores case and surrounding
// spaces. Empty text is Other under both.
TEST(Vocabulary, ModeAndStatusAreReadByTheirRules) {
    using namespace kv::ServiceRecord;
    const struct {
        const char* stored;
        Mode supervision, glyph;
    } modes[] = {
        {"AUTOMATIC", Mode::Automatic, Mode::Automatic}, {"Automatic", Mode::Other, Mode::Automatic},
        {" SCHEDULED ", Mode::Other, Mode::Scheduled},   {"SCHEDULED", Mode::Scheduled, Mode::Scheduled},
        {"MANUAL", Mode::Manual, Mode::Manual},          {"", Mode::Other, Mode::Other},
    };
    for (const auto& m : modes) {
        EXPECT_EQ(ModeForSupervision(m.stored), m.supervision) << m.stored;
        EXPECT_EQ(ModeForGlyph(m.stored), m.glyph) << m.stored;
    }
    // ParseStatus ignores case and leading or trailing spaces. Trailing text such as the "!" in
    // "Crashed!" still reads as Crashed. An unlisted word like "Running" is Other, while text of
    // spaces only is Blank rather than Other.
    const struct {
        const char* stored;
        Status status;
    } statuses[] = {{"Closed", Status::Closed}, {"Crashed!", Status::Crashed}, {" stopped", Status::Stopped},
                    {"IDLE ", Status::Idle},    {"Running", Status::Other},    {" ", Status::Blank}};
    for (const auto& s : statuses) EXPECT_EQ(ParseStatus(s.stored), s.status) << s.stored;
}

// Each name the programs use for a field of the service record is a field of its table's definition.
TEST(Vocabulary, ServiceRecordNamesAreFieldsOfTheServiceTable) {
    namespace R = kv::ServiceRecord;
    // Collects every field name DeclareFields reports for the JobCtrl_Table definition. The type
    // letter and the two widths passed to the callback are ignored.
    std::set<std::string> declared;
    DeclareFields(TableClassDefOf("JobCtrl_Table").fields, false,
                  [&](const std::string& name, char, int, int) { declared.insert(name); });
    for (const char* name :
         {R::kCode, R::kDesc, R::kInactive, R::kMode, R::kSchDom, R::kSchDow, R::kSchMins, R::kSchTime1, R::kSchTime2,
          R::kSchTime3, R::kSchTime4, R::kRunSecs, R::kSourcePath, R::kSourceMask, R::kProgPath, R::kProgram, R::kParams,
          R::kIniParams, R::kLoaded, R::kResponding, R::kStopFlag, R::kSrcFiles, R::kStatus, R::kStartDate, R::kStartTime,
          R::kStopDate, R::kStopTime, R::kActiveDate, R::kActiveTime, R::kTranDate, R::kTranTime, R::kTranDesc,
          R::kTranTotal, R::kErrorDate, R::kErrorTime, R::kErrorDesc, R::kErrorTotal, R::kRestart, R::kNotServer,
          R::kServerName, R::kPid, R::kWinService, R::kMapping, R::kDateLastModified, R::kUserLastModified}) {
        // std::set compares whole strings exactly, so each ServiceRecord name must match a
        // declared field character for character, case included.
        EXPECT_EQ(declared.count(name), 1u) << name;
    }
}
