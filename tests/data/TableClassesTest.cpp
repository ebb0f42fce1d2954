/*
 * Checks the table class definitions against the tables they make. Every definition must create a
 * file whose fields, indexes and key prefix match its declaration, and reopening them all must not
 * reindex. Record id fields and the folder of configuration tables follow
 * Installation().sourceMode. The data module builds its tables closed and writes nothing to disk
 * until one is opened. VoiceImport_Table reads its MISC settings into a typed view. SourceMode
 * sets the installation's mode for one test and restores it at scope exit, so no test leaves its
 * mode to the next.
 */
#include "data/TableClasses.h"

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "data/VoiceImportTable.h"
#include "data/DataModule.h"
#include "data/Installation.h"
#include "util/ErrorFile.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"

using namespace kv;
using kv::test::TempFolder;

namespace {

// The fields a definition declares, as the layer's definition texts.
std::vector<FieldDesc> Declared(const TableClassDef& def, bool sourceModeThree) {
    std::vector<FieldDesc> fields;
    // DeclareFields calls back once per declared field; names are upper-cased so they compare with
    // what Fields() reports for the created table.
    DeclareFields(def.fields, sourceModeThree, [&](const std::string& name, char letter, int length, int decimals) {
        fields.push_back({UpperCase(name), letter, length, decimals});
    });
    return fields;
}

std::string Describe(const FieldDesc& f) {
    // For example, a field SITES_ID of type I, length 8 and no decimals gives "SITES_ID I8.0".
    return f.name + " " + std::string(1, f.type) + std::to_string(f.length) + "." + std::to_string(f.decimals);
}

class SourceMode {
public:
    // The mode is saved before it is overwritten, so nested SourceMode objects restore in reverse
    // order.
    explicit SourceMode(char mode) : saved_(Installation().sourceMode) { Installation().sourceMode = mode; }
    ~SourceMode() { Installation().sourceMode = saved_; }

private:
    char saved_;
};

}  // namespace

TEST(TableClasses, EveryClassCreatesExactlyItsDeclaredTable) {
    TempFolder dir;
    SourceMode mode('1');
    int reindexed = 0;
    // Counts the "Reindexed" lines the layer sends to the error file, so the second pass below can
    // show it adds none.
    SetErrorFileWriter([&](const std::string&, const std::string&, const std::string& message, int, int, bool) {
        reindexed += message == "Reindexed";
    });
    ASSERT_EQ(TableClassDefs().size(), 59u);
    for (const TableClassDef& def : TableClassDefs()) {
        const std::vector<FieldDesc> declared = Declared(def, false);
        // The declared count is taken in the modes other than "3", which is the mode this test
        // runs in.
        EXPECT_EQ(static_cast<int>(declared.size()), def.fieldCount) << def.className;
        // These three classes are built as generic TSchemaTable objects from their definitions;
        // every other class is made by name through MakeTable.
        auto table = def.className == "Sys_Table" || def.className == "CommLog_Table" || def.className == "VoiceImport_Table"
                         ? std::make_unique<TSchemaTable>(def)
                         : MakeTable(def.className);
        // A definition without a table name uses its class name as the file name.
        const std::string name = def.tableName.empty() ? def.className : def.tableName;
        table->OpenAs(0, dir.Path(), name);
        std::vector<std::string> created, expected;
        for (const FieldDesc& f : table->Fields()) created.push_back(Describe(f));
        for (const FieldDesc& f : declared) expected.push_back(Describe(f));
        EXPECT_EQ(created, expected) << def.className;
        EXPECT_TRUE(table->StructureMatches()) << def.className;
        EXPECT_TRUE(table->IndexesMatch()) << def.className;
        EXPECT_EQ(table->IndexCount(), static_cast<int>(def.indexes.size())) << def.className;
        // The expected prefix width is the sum of every key segment's width except the last:
        // widths 4, 6 and 10 give 10; a definition without segments gives 0.
        EXPECT_EQ(table->KeySegmentPrefix().size(),
                  def.keySegments.empty() ? 0u : [&] {
                      size_t width = 0;
                      for (size_t i = 0; i + 1 < def.keySegments.size(); ++i) width += static_cast<size_t>(def.keySegments[i].width);
                      return width;
                  }()) << def.className;
    }
    // A reopen must match the structure as created, so the reindex count must not move from here.
    const int afterCreation = reindexed;
    for (const TableClassDef& def : TableClassDefs()) {  // a second open changes nothing
        TSchemaTable table(def);
        table.OpenAs(0, dir.Path(), def.tableName.empty() ? def.className : def.tableName);
        EXPECT_TRUE(table.StructureMatches()) << def.className;
    }
    EXPECT_EQ(reindexed, afterCreation);
    SetErrorFileWriter({});
}

TEST(TableClasses, RecordIdFieldsFollowTheSourceMode) {
    const TableClassDef& sites = TableClassDefOf("Sites_Table");
    // The first field of Sites_Table is I8.0 in source mode "3" and A1.0 in the others.
    EXPECT_EQ(Describe(Declared(sites, true).front()), "SITES_ID I8.0");
    EXPECT_EQ(Describe(Declared(sites, false).front()), "SITES_ID A1.0");
    const std::pair<const char*, const char*> samples[] = {
        {"Voice_Table", "ARRIVAL A4.0"}, {"Speed_Table", "XMLTEXT B10.0"}, {"Reports_Table", "REVIEWTAT1 E4.0"},
        {"Reports_Table", "TRANELAP E0.6"}, {"Audits_Table", "LINES N16.8"}, {"Sys_Table", "RESTOREHRS N6.2"},
        {"Alerts_Table", "SCHTIME6 C5.0"}, {"Config_Table", "PROD-TEST C10.0"}, {"CommLog_Table", "TIMESTAMP N11.0"},
        {"JobCtrl_Table", "WINSERVICE L1.0"}, {"VoiceImport_Table", "DATELASTMODIFIED T8.0"}};
    for (const auto& [className, field] : samples) {
        bool found = false;
        // Each sample field must appear in its class's declaration with exactly that type, length
        // and decimals.
        for (const FieldDesc& f : Declared(TableClassDefOf(className), false)) found |= Describe(f) == field;
        EXPECT_TRUE(found) << className << " " << field;
    }
    TempFolder dir;
    SourceMode mode('3');
    // Mode "3" places configuration tables under hostRootPath, which is pointed at the temporary
    // folder.
    Installation().hostRootPath = dir.Path();
    Sites_Table t;
    t.Open(0, dir.Path());
    EXPECT_EQ(Describe(t.Fields().front()), "SITES_ID I8.0");
    JobCtrl_Table jobs;  // a configuration table: under the dictionary root in mode "3"
    jobs.Open(0, dir.Path() + "elsewhere");
    // The folder passed to Open is ignored here: JobCtrl_Table lands in hostRootPath +
    // "system/shared/".
    EXPECT_EQ(jobs.DatabaseFolder(), dir.Path() + "system/shared/");
    EXPECT_EQ(jobs.Fields().size(), 53u);
}

TEST(DataModule, MakesItsObjectsClosedAndFreesThemAll) {
    TempFolder dir;
    SourceMode mode('1');
    // Records whether the folder was empty before the module existed; it is checked only after the
    // module is gone.
    const auto before = std::filesystem::directory_iterator(dir.Path()) == std::filesystem::directory_iterator();
    {
        TDM dm;
        ASSERT_EQ(dm.Tables().size(), 56u);
        EXPECT_EQ(dm.Tables().front()->Definition().className, "Address_Table");
        EXPECT_EQ(dm.Tables().back()->Definition().className, "DocumentHistory_Table");
        for (const auto& t : dm.Tables()) EXPECT_FALSE(t->Active()) << t->Definition().className;
        // 55 data sources bound to tables plus 7 more; dsWords exists without a data set, while an
        // unknown name such as dsStatsSum throws EVeltError.
        EXPECT_EQ(dm.DataSourceCount(), 55u + 7u);
        EXPECT_EQ(dm.DataSource("dsJobCtrl").DataSet(), &dm.JobCtrl());
        EXPECT_EQ(dm.DataSource("dsVlFiles").DataSet(), &dm.Table("VLFiles_Table"));
        EXPECT_EQ(dm.DataSource("dsOrStats").DataSet(), &dm.Table("ORStats_Table"));
        EXPECT_EQ(dm.DataSource("dsWords").DataSet(), nullptr);
        EXPECT_THROW(dm.DataSource("dsStatsSum"), EVeltError);
        EXPECT_EQ(dm.Lists().size(), 10u);
        // Making the module creates no file; only the explicit Open below does.
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
        dm.JobCtrl().Open(0, dir.Path());
        EXPECT_TRUE(dm.JobCtrl().Active());
    }
    EXPECT_TRUE(before);
    // The opened table's file stays after the module frees its objects.
    EXPECT_TRUE(FileFound(dir / "JOBCTRL.ADT"));
}

TEST(TableClasses, VoiceImportProfilesHaveTheirMiscDefinitionsAndTypedView) {
    TempFolder dir;
    SourceMode mode('1');
    VoiceImport_Table t;
    t.Open(0, dir.Path());
    ASSERT_EQ(t.ParamDefs().size(), 10u);
    EXPECT_EQ(t.ParamDefs()[7], "ConvertDSStoWav;Convert DSS to wav;b;1;n;n;;Convert the DSS to wav format.");
    t.AppendRec();
    t.sStr("DOMAIN", "D1");
    t.sStr("CODE", "P1");
    t.sStr("MISC", "dictaphonesubjectfield=4\r\nConvertDSStoWav=1\r\nOverrideVoiceExt=WAV");
    t.PostRec();
    // The typed view is refreshed from the record that was just read.
    t.First();  // the view follows the record read
    EXPECT_EQ(t.Misc().dictaphoneWorkTypeField, 1);  // absent: its default
    EXPECT_EQ(t.Misc().dictaphoneSubjectField, 4);
    EXPECT_TRUE(t.Misc().convertDSStoWav);
    EXPECT_FALSE(t.Misc().convertWavFrom11to8);
    EXPECT_EQ(t.Misc().overrideVoiceExt, "WAV");
}

TEST(TableClasses, VoiceImportProfilesLiveUnderTheDictionaryRootInEveryModeButOne) {
    const struct {
        char mode;
        bool underRoot;
    } cases[] = {{'1', false}, {'2', true}, {'3', true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TempFolder dir;
        SourceMode mode(c.mode);
        Installation().hostRootPath = dir.Path() + "host";
        VoiceImport_Table t;
        t.Open(0, dir.Path() + "shared/");
        EXPECT_EQ(t.DatabaseFolder(), c.underRoot ? dir.Path() + "host/system/shared/" : dir.Path() + "shared/");
        EXPECT_TRUE(t.Active());
    }
}
