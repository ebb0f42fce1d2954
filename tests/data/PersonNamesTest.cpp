// The person-name rules as a table of names, with and without a titles file.
#include <gtest/gtest.h>

#include <filesystem>

#include "TempFolder.h"
#include "data/Installation.h"
#include "data/PersonNames.h"

namespace kv {
namespace {

// Title lists are read from DoctorTitles.txt in Installation().programFolder, so the fixture
// points that folder at a temporary one and restores it afterwards.
class PersonNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = Installation().programFolder;
        Installation().programFolder = folder_.Path();
    }
    void TearDown() override { Installation().programFolder = saved_; }
    // The offset grows by one second per call (1, 2, …), so each rewrite is stamped later than the
    // last and the list picks up every change.
    void WriteTitles(const std::string& text) {
        const std::string path = folder_.Write("DoctorTitles.txt", text);
        // A new modification time even within the file system's clock step.
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(++stamps_));
    }
    test::TempFolder folder_;
    std::string saved_;
    int stamps_ = 0;
};

TEST_F(PersonNamesTest, TitlesListFollowsTheFile) {
    EXPECT_TRUE(TitlesList().empty());
    // ";" lines and blank lines are skipped. The list starts with four fixed "Dr" prefixes, then
    // each title adds four forms (", T", ",T", "/T", " T"). Two titles give 4 + 8 = 12 entries,
    // and one title gives 8.
    WriteTitles("; degrees\r\nMD\r\n\r\nPhD\r\n");
    const std::vector<std::string> expected = {"DR. ", "Dr. ", "DR ", "Dr ", ", MD", ",MD", "/MD", " MD", ", PhD", ",PhD", "/PhD", " PhD"};
    EXPECT_EQ(TitlesList(), expected);
    WriteTitles("JR\n");
    EXPECT_EQ(TitlesList().size(), 8u);
    EXPECT_EQ(TitlesList().back(), " JR");
    // Once the file is gone, the list is empty again.
    std::filesystem::remove(folder_ / "DoctorTitles.txt");
    EXPECT_TRUE(TitlesList().empty());
}

TEST_F(PersonNamesTest, NameRules) {
    // "DR." is listed, so it is removed from names without being reported as a title. "MDONALD"
    // and "Mdx" keep their letters because MD is not set apart there. JR follows with a blank
    // rather than a comma. Initials take the first letter of first, middle and last ("VAN DYKE"
    // gives V). A blank-only name splits to empty text while the reordered forms keep the blanks.
    WriteTitles("MD\nPhD\nJR\nIII\nDR.\n");
    const struct {
        std::string name, title, split, firstLast, lastFirst, last, first, middle, initials;
    } cases[] = {
        // name                title   name without title   FIRST LAST              LAST, FIRST       last        first    middle  initials
        {"SMITH, JOHN Q", "", "SMITH, JOHN Q", "JOHN Q. SMITH", "SMITH, JOHN Q", "SMITH", "JOHN", "Q", "JQS"},
        {"John Q Smith", "", "John Q Smith", "John Q Smith", "SMITH, JOHN Q", "SMITH", "JOHN", "Q", "JQS"},
        {"SMITH, JOHN Q, MD", "MD", "SMITH, JOHN Q", "JOHN Q. SMITH, MD", "SMITH, JOHN Q", "SMITH", "JOHN", "Q", "JQS"},
        {"John Smith/PhD  ", "PhD", "John Smith", "John Smith, PhD", "SMITH, JOHN", "SMITH", "JOHN", "", "JS"},
        {"SMITH, JOHN JR", "JR", "SMITH, JOHN", "JOHN SMITH JR", "SMITH, JOHN", "SMITH", "JOHN", "", "JS"},
        {"John  Paul   Van Dyke", "", "John  Paul   Van Dyke", "John  Paul   Van Dyke", "VAN DYKE, JOHN PAUL", "VAN DYKE", "JOHN", "PAUL", "JPV"},
        {"JONES, MARY ANN, MD/PhD", "MD/PhD", "JONES, MARY ANN", "MARY ANN JONES, MD/PhD", "JONES, MARY ANN", "JONES", "MARY", "ANN", "MAJ"},
        {"SMITH, JOHN, DR.", "", "SMITH, JOHN", "JOHN SMITH", "SMITH, JOHN", "SMITH", "JOHN", "", "JS"},
        {"SMITH, JO", "", "SMITH, JO", "JO SMITH", "SMITH, JO", "SMITH", "JO", "", "JS"},
        {"MDONALD, ANN", "", "MDONALD, ANN", "ANN MDONALD", "MDONALD, ANN", "MDONALD", "ANN", "", "AM"},
        {"Jane Mdx", "", "Jane Mdx", "Jane Mdx", "MDX, JANE", "MDX", "JANE", "", "JM"},
        {"SMITH", "", "SMITH", "SMITH", "SMITH", "SMITH", "", "", "S"},
        {"   ", "", "", "   ", "   ", "", "", "", ""},
    };
    for (const auto& c : cases) {
        const TitledName split = SplitTitle(c.name);
        EXPECT_EQ(split.name, c.split) << c.name;
        EXPECT_EQ(split.title, c.title) << c.name;
        EXPECT_EQ(ToFirstLast(c.name), c.firstLast) << c.name;
        EXPECT_EQ(ToLastFirst(c.name), c.lastFirst) << c.name;
        EXPECT_EQ(LastNameOf(c.name), c.last) << c.name;
        EXPECT_EQ(FirstNameOf(c.name), c.first) << c.name;
        EXPECT_EQ(MiddleNameOf(c.name), c.middle) << c.name;
        EXPECT_EQ(InitialsOf(c.name), c.initials) << c.name;
    }
}

// No titles file is written here, so MD is not split off as a title. The third comma part still
// does not appear in the FIRST LAST form.
TEST_F(PersonNamesTest, WithoutTitlesFileNothingIsATitle) {
    EXPECT_EQ(SplitTitle("SMITH, JOHN, MD").title, "");
    EXPECT_EQ(ToFirstLast("SMITH, JOHN, MD"), "JOHN SMITH");
}

// Jr., SR, II, III and IV follow after a blank. DR and an empty title leave the name unchanged.
// Any other title follows after a comma.
TEST(AppendTitleTest, SuffixesFollowWithABlankOthersWithAComma) {
    const struct {
        std::string title, result;
    } cases[] = {{"", "JOHN SMITH"}, {"DR", "JOHN SMITH"}, {"Jr.", "JOHN SMITH Jr."}, {"SR", "JOHN SMITH SR"},
                 {"II", "JOHN SMITH II"}, {"III", "JOHN SMITH III"}, {"IV", "JOHN SMITH IV"}, {"MD", "JOHN SMITH, MD"}};
    for (const auto& c : cases) EXPECT_EQ(AppendTitle("JOHN SMITH", c.title), c.result) << c.title;
}

}  // namespace
}  // namespace kv
