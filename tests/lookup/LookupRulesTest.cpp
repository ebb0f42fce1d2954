// The lookup dialogs' rules without a window: the search box's keys, the search on real tables,
// giving back a borrowed table's view, the device filters and the print options.
#include <gtest/gtest.h>

#include "SampleTable.h"
#include "TempFolder.h"
#include "data/Installation.h"
#include "data/TableClasses.h"
#include "lookup/DeviceFilter.h"
#include "lookup/LookupSearch.h"
#include "lookup/TableViewState.h"

using namespace kv;

namespace {

// Each row: the keys typed ('\b' is Backspace), the text that results, the step of the last key.
struct KeyCase {
    // The keys typed, the text expected afterwards, and the step returned for the final key.
    std::string keys, text;
    LookupSearchStep last;
};

// Sends '\b' to Backspace and every other character to Type, keeps only the step from the last
// key, and returns the resulting text.
std::string Steps(TLookupSearchText& s, const std::string& keys, LookupSearchStep& last) {
    for (char k : keys) last = k == '\b' ? s.Backspace() : s.Type(k);
    return s.Text();
}

// Fixture with empty sites, devices and forms tables in a temporary folder, in source mode '1'.
class LookupTables : public ::testing::Test {
public:
    void SetUp() override {
        Installation().sourceMode = '1';
        sites.Open(0, dir.Path());
        devices.Open(0, dir.Path());
        forms.Open(0, dir.Path());
    }
    void AddSite(const std::string& site, const std::string& name) {
        sites.AppendRec();
        sites.sStr("SITE", site);
        sites.sStr("SITENAME", name);
        sites.PostRec();
    }
    // The location defaults to "H", the value the limited filter requires in source mode '1'.
    void AddDevice(const std::string& code, const std::string& type, bool inactive = false, const std::string& loc = "H") {
        devices.AppendRec();
        devices.sStr("SITE", "MAIN");
        devices.sStr("DEVCODE", code);
        devices.sStr("DEVTYPE", type);
        devices.sStr("LOCATION", loc);
        devices.sBool("INACTIVE", inactive);
        devices.PostRec();
    }
    // Walks from First to Eof, so it leaves the table at Eof.
    std::vector<std::string> Listed(TKstAdsTable& t, const std::string& field) {
        std::vector<std::string> out;
        for (t.First(); !t.Eof(); t.Next()) out.push_back(t.vStr(field));
        return out;
    }
    test::TempFolder dir;
    Sites_Table sites;
    Device_Table devices;
    Forms_Table forms;
};

}  // namespace

TEST(LookupSearchKeys, TypedTextFollowsTheKeys) {
    const KeyCase cases[] = {
        {"sm", "SM", LookupSearchStep::Search},
        {"SM.", "SM", LookupSearchStep::Ignored},
        {"a(b),c-d_e f", "A(B),C-D_E F", LookupSearchStep::Search},
        {"x*/\\\"'", "X", LookupSearchStep::Ignored},
        {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO", LookupSearchStep::Search},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNO", LookupSearchStep::Ignored},
        {"ABCDEFGHIJKLMNOP\bQ", "ABCDEFGHIJKLMNQ", LookupSearchStep::Search},
        {"SM\b", "S", LookupSearchStep::Search},
        {"SM\b\b", "", LookupSearchStep::First},
        {"\b", "", LookupSearchStep::First},
        {"\xe9", "", LookupSearchStep::Ignored},
    };
    for (const auto& c : cases) {
        TLookupSearchText s;
        LookupSearchStep last = LookupSearchStep::Ignored;
        EXPECT_EQ(Steps(s, c.keys, last), c.text) << c.keys;
        EXPECT_EQ(last, c.last) << c.keys;
    }
}

// Letters beyond ASCII: the window hands them over upper-cased, as their UTF-8 bytes; they count
// as one character each and Backspace takes the whole character back.
TEST(LookupSearchKeys, LettersBeyondAscii) {
    // Length counts characters, not bytes. The two-byte letter, ten characters of "BER KLINIK" and
    // ABCD make 15 characters in 16 bytes, so both E and another two-byte letter are refused.
    // Backspace after a two-byte letter removes both of its bytes.
    TLookupSearchText s;
    EXPECT_EQ(s.TypeLetter("\xc3\x9c"), LookupSearchStep::Search);  // Ü
    for (char c : std::string("BER KLINIK")) s.Type(c);
    EXPECT_EQ(s.Text(), "\xc3\x9c" "BER KLINIK");
    for (char c : std::string("ABCD")) s.Type(c);  // 15 characters, 16 bytes
    EXPECT_EQ(s.Type('E'), LookupSearchStep::Ignored);
    EXPECT_EQ(s.TypeLetter("\xc3\x84"), LookupSearchStep::Ignored);
    TLookupSearchText t;
    t.Type('A');
    t.TypeLetter("\xc3\x84");
    EXPECT_EQ(t.Backspace(), LookupSearchStep::Search);
    EXPECT_EQ(t.Text(), "A");
}

// Each search seeks the first name not below the typed text. SM finds SMITH (S2) and SO finds
// SOUTH (S3). B also finds SMITH, as nothing sorts between B and it. A finds ALPHA (A1), and ZZ,
// beyond every name, ends on A1.
TEST_F(LookupTables, SearchOnTheCurrentIndexAndOffTheEnd) {
    AddSite("A1", "ALPHA CLINIC");
    AddSite("S2", "SMITH HOSPITAL");
    AddSite("S3", "SOUTH CLINIC");
    sites.SetIndexName("SITENAME");
    const struct {
        std::string typed, site;
    } cases[] = {{"SM", "S2"}, {"SO", "S3"}, {"B", "S2"}, {"A", "A1"}, {"ZZ", "A1"}};
    for (const auto& c : cases) {
        LookupSearch(sites, {}, c.typed);
        EXPECT_EQ(sites.vStr("SITE"), c.site) << c.typed;
    }
}

// The prefix MAIN is joined in front of the typed text on the PRIMARY key. "C" finds MAIN/CONSULT.
// "Y" sorts after MAIN/XRAY, so the seek runs on to WEST/ADMIT; the prefix does not confine the
// result to MAIN.
TEST_F(LookupTables, SearchWithKeyPrefixes) {
    for (const auto& [site, code] : std::vector<std::pair<std::string, std::string>>{
             {"EAST", "XRAY"}, {"MAIN", "ADMIT"}, {"MAIN", "CONSULT"}, {"MAIN", "XRAY"}, {"WEST", "ADMIT"}}) {
        forms.AppendRec();
        forms.sStr("SITE", site);
        forms.sStr("FORMCODE", code);
        forms.PostRec();
    }
    forms.SetIndexName("PRIMARY");
    LookupSearch(forms, {"MAIN"}, "C");
    EXPECT_EQ(forms.vStr("SITE") + "/" + forms.vStr("FORMCODE"), "MAIN/CONSULT");
    LookupSearch(forms, {"MAIN"}, "Y");  // past MAIN's forms: the next site's first form
    EXPECT_EQ(forms.vStr("SITE") + "/" + forms.vStr("FORMCODE"), "WEST/ADMIT");
}

// Two records have no date and one has a date. Searching BYDATE under the raw prefix stays among
// the undated ones: "B" finds C, the first undated code not below B, and an empty text finds A.
TEST(LookupSearchRaw, ARawPrefixSeeksTheKeyText) {
    test::TempFolder dir;
    test::Sample_Table t;
    t.PrepareTable(0, true, dir.Path(), "Sample", 512);
    t.indexes(t);
    t.OpenTable();
    for (const auto& [date, code] : std::vector<std::pair<std::string, std::string>>{
             {"", "A"}, {"", "C"}, {"01/01/2020", "B"}}) {
        t.AppendRec();
        t.sStr("CODE", code);
        if (!date.empty()) t.sStr("STARTDATE", date);
        t.PostRec();
    }
    t.SetIndexName("BYDATE");
    // The date segment of a record without a date is eight zero bytes.
    LookupSearch(t, {std::string(8, '\0')}, "B");
    EXPECT_EQ(t.vStr("CODE"), "C");
    LookupSearch(t, {std::string(8, '\0')}, "");
    EXPECT_EQ(t.vStr("CODE"), "A");
}

// The view is saved with a filter and record B2, and SavePosition is called as well. After the
// filter is cleared and the order changed, restoring brings back the PRIMARY index, the filter and
// record B2.
TEST_F(LookupTables, ViewStateIsGivenBack) {
    AddSite("A1", "ZULU");
    AddSite("B2", "YANKEE");
    AddSite("C3", "XRAY");
    sites.ApplyFilter("SITE<>\"C3\"");
    sites.FindKey({"B2"});
    const TTableViewState saved = SaveTableView(sites);
    sites.SavePosition();
    sites.ApplyFilter("");
    sites.SetIndexName("SITENAME");
    sites.First();
    EXPECT_EQ(sites.vStr("SITE"), "C3");
    RestoreTableView(sites, saved);
    EXPECT_EQ(sites.CurrentIndexName(), "PRIMARY");
    EXPECT_TRUE(sites.Filtered());
    EXPECT_EQ(sites.Filter(), "SITE<>\"C3\"");
    EXPECT_EQ(sites.vStr("SITE"), "B2");
    // No index saved: the index stays; a position outside the filter is ignored.
    sites.SetIndexName("SITENAME");
    sites.ApplyFilter("");
    sites.FindKey({"C3"});
    sites.SavePosition();
    // A state with no index, the filter and true. The saved position C3 lies outside that filter,
    // so it is not restored.
    RestoreTableView(sites, {std::nullopt, "SITE<>\"C3\"", true});
    EXPECT_EQ(sites.CurrentIndexName(), "SITENAME");
    EXPECT_EQ(sites.Filter(), "SITE<>\"C3\"");
}

// Every filter starts with the active clause. P, S and lower-case l all give the printer group; O
// gives a group of six types; F gives itself. With the limit set, source '1' adds LOCATION "H" and
// '2' adds "R", while '3' adds nothing.
TEST(DeviceLookupRules, FilterByTypeAndLocation) {
    const std::string active = "((INACTIVE=.F.) OR (INACTIVE=NULL))";
    const std::string printers = " AND (DEVTYPE=\"P\" .OR. DEVTYPE=\"S\" .OR. DEVTYPE=\"L\")";
    const struct {
        std::string type;
        bool limit;
        char source;
        std::string filter;
    } cases[] = {
        {"", false, '1', active},
        {"P", false, '1', active + printers},
        {"l", false, '1', active + printers},
        {"S", false, '2', active + printers},
        {"O", false, '1',
         active + " AND (DEVTYPE=\"O\" .OR. DEVTYPE=\"N\" .OR. DEVTYPE=\"E\" .OR. DEVTYPE=\"F\" .OR. DEVTYPE=\"R\" .OR. DEVTYPE=\"D\")"},
        {"F", false, '1', active + " AND (DEVTYPE=\"F\")"},
        {"", true, '1', active + " AND (LOCATION=\"H\")"},
        {"P", true, '2', active + printers + " AND (LOCATION=\"R\")"},
        {"", true, '3', active},
    };
    for (const auto& c : cases) EXPECT_EQ(DeviceLookupFilter(c.type, c.limit, c.source), c.filter) << c.type << c.source;
}

// REMOTEP, at location R, is listed without the limit and dropped with it, because source '1'
// limits to H.
TEST_F(LookupTables, PrinterTypeListsActivePrintersOnly) {
    AddDevice("DISK", "D");
    AddDevice("FAX", "F");
    AddDevice("LABEL", "L");
    AddDevice("OLDLASER", "P", true);
    AddDevice("LASER", "P");
    AddDevice("SCREEN", "S");
    AddDevice("REMOTEP", "P", false, "R");
    devices.ApplyFilter(DeviceLookupFilter("P", false, '1'));
    EXPECT_EQ(Listed(devices, "DEVCODE"), (std::vector<std::string>{"LABEL", "LASER", "REMOTEP", "SCREEN"}));
    devices.ApplyFilter(DeviceLookupFilter("P", true, '1'));
    EXPECT_EQ(Listed(devices, "DEVCODE"), (std::vector<std::string>{"LABEL", "LASER", "SCREEN"}));
    devices.ApplyFilter(DeviceLookupFilter("O", false, '1'));
    EXPECT_EQ(Listed(devices, "DEVCODE"), (std::vector<std::string>{"DISK", "FAX"}));
}

// Enabled and checked are independent: N is checked but disabled, and D is enabled but unchecked.
// In the faults, the page limit is 999, so 1000 fails, and a single page such as 5 to 5 is
// accepted. A From page above the To page is reported on the From field.
TEST(DeviceLookupRules, PrintOptionsByTypeAndTheirFourMessages) {
    const struct {
        std::string type;
        bool enabled, checked;
    } types[] = {{"D", true, false}, {"L", true, true}, {"P", true, true}, {"S", true, true},
                 {"N", false, true}, {"F", false, false}, {"", false, false}};
    for (const auto& t : types) {
        EXPECT_EQ(PrintOptionsEnabled(t.type), t.enabled) << t.type;
        EXPECT_EQ(PrintOptionsChecked(t.type), t.checked) << t.type;
    }
    using F = TPrintOptionFault;
    const struct {
        TPrintOptions options;
        std::string message;
        F::Field field;
    } cases[] = {
        {{"1", "1", "999"}, "", F::FromPage},
        {{"2", "5", "5"}, "", F::FromPage},
        {{"1", "0", "9"}, "Invalid \"From\" page number", F::FromPage},
        {{"1", "", "9"}, "Invalid \"From\" page number", F::FromPage},
        {{"1", "x", "9"}, "Invalid \"From\" page number", F::FromPage},
        {{"1", "1", "1000"}, "Invalid \"To\" page number", F::ToPage},
        {{"1", "1", "-3"}, "Invalid \"To\" page number", F::ToPage},
        {{"1", "10", "9"}, "\"From\" page is greater than \"To\" page", F::FromPage},
        {{"0", "1", "9"}, "\"Copies\" must be at least 1", F::Copies},
        {{"", "1", "9"}, "\"Copies\" must be at least 1", F::Copies},
    };
    for (const auto& c : cases) {
        // An empty message stands for no fault; the field is compared only when a fault was
        // returned.
        const auto fault = CheckPrintOptions(c.options);
        EXPECT_EQ(fault ? fault->message : "", c.message) << c.options.copies << c.options.fromPage << c.options.toPage;
        if (fault) {
            EXPECT_EQ(fault->field, c.field) << c.message;
        }
    }
}
