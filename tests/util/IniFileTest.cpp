/*
 * Checks that IniFile reads, writes and refuses files correctly, building each input in a
 * TempFolder and checking it only through the public calls. Reading matches section and key names
 * without case, splits a line at its first '=' and trims both sides, and falls back to the default
 * for a missing file, section or key. Each write changes the file on disk at once and leaves
 * comments, blank lines and other sections as they were. A file over kSizeLimit is refused with a
 * message before its content is held in memory.
 */
#include "util/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "PeakMemory.h"
#include "TempFolder.h"
#include "TestHelpers.h"

using namespace kv;
using kv::test::ReadAll;
using kv::test::TempFolder;

TEST(IniFile, ReadsWithTheClassicSemantics) {
    TempFolder dir;
    const std::string path = dir.Write("ads.ini",
                                       "; comment line\r\n"
                                       "[Settings]\r\n"
                                       "  DataPath =  /srv/kv/data = x  \r\n"
                                       "Retries=5\r\n"
                                       "Flag=1\r\n"
                                       "Word=yes\r\n"
                                       "Bad=abc\r\n"
                                       "NoEquals\r\n"
                                       "[other]\r\n"
                                       "DataPath=elsewhere\r\n");
    const IniFile ini(path);
    // The split is at the first '=' only, and trimming drops the outer blanks but keeps the inner
    // ' = x'.
    EXPECT_EQ(ini.ReadString("SETTINGS", "datapath", "dflt"), "/srv/kv/data = x");
    // The same key name in another section is looked up separately, and case is ignored for both
    // the section and the key.
    EXPECT_EQ(ini.ReadString("Other", "DATAPATH", "dflt"), "elsewhere");
    EXPECT_EQ(ini.ReadString("Settings", "Missing", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("NoSection", "DataPath", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadInteger("Settings", "Retries", 0), 5);
    // A value that is not a number gives the default, not 0.
    EXPECT_EQ(ini.ReadInteger("Settings", "Bad", -1), -1);
    EXPECT_TRUE(ini.ReadBool("Settings", "Flag", false));
    // Both '1' and 'yes' read as true.
    EXPECT_TRUE(ini.ReadBool("Settings", "Word", false));
    EXPECT_FALSE(ini.ReadBool("Settings", "Bad", false));
    EXPECT_TRUE(ini.SectionExists("settings"));
    // A line without '=' is not a key, so it is neither found here nor listed by ReadSection.
    EXPECT_FALSE(ini.ValueExists("settings", "NoEquals"));
    // Names come back in file order with the spelling stored in the file, not the spelling used in
    // the query.
    EXPECT_EQ(ini.ReadSection("Settings"), (std::vector<std::string>{"DataPath", "Retries", "Flag", "Word", "Bad"}));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Settings", "other"}));

    // A missing file loads as empty rather than throwing.
    const IniFile missing(dir / "none.ini");
    EXPECT_EQ(missing.ReadString("A", "B", "dflt"), "dflt");
    EXPECT_TRUE(missing.ReadSections().empty());
}

TEST(IniFile, WritesKeepEverythingElse) {
    TempFolder dir;
    const std::string path = dir.Write("kv.ini",
                                       "; keep me\n"
                                       "[Placement]\n"
                                       "Left=10\n"
                                       "\n"
                                       "[Other]\n"
                                       "# and me\n"
                                       "X=1\n");
    IniFile ini(path);
    // The key is matched without case and its whole line is replaced, so the stored name takes
    // this call's spelling 'LEFT', as the expected text shows.
    ini.WriteInteger("placement", "LEFT", 20);
    // A new key goes after the section's last key and before the blank line that separates it from
    // the next section.
    ini.WriteString("Placement", "Top", "5");
    // A missing section is added at the end after a blank line, and true is stored as '1'.
    ini.WriteBool("New", "On", true);
    EXPECT_EQ(ReadAll(path),
              "; keep me\n"
              "[Placement]\n"
              "LEFT=20\n"
              "Top=5\n"
              "\n"
              "[Other]\n"
              "# and me\n"
              "X=1\n"
              "\n"
              "[New]\n"
              "On=1\n");
    const IniFile reread(path);
    EXPECT_EQ(reread.ReadInteger("Placement", "Left", 0), 20);
    EXPECT_TRUE(reread.ReadBool("new", "on", false));

    // EraseSection removes the header, the comment inside the section, its keys and one of the two
    // blank lines around it.
    ini.DeleteKey("Placement", "Top");
    ini.EraseSection("Other");
    EXPECT_EQ(ReadAll(path), "; keep me\n[Placement]\nLEFT=20\n\n[New]\nOn=1\n");

    // A file that does not exist is created by the first write, with no leading blank line.
    IniFile fresh(dir / "fresh.ini");
    fresh.WriteString("S", "K", "V");
    EXPECT_EQ(ReadAll(dir / "fresh.ini"), "[S]\nK=V\n");
    IniFile unwritable(dir / "no/folder/x.ini");
    // A write into a folder that does not exist throws.
    EXPECT_THROW(unwritable.WriteString("S", "K", "V"), std::exception);
}

TEST(IniFile, AFileOverTheSizeLimitIsRefusedWithoutBeingHeld) {
    TempFolder dir;
    std::string fits = "[corvello]\r\nInstallationID=X1\r\n";
    // The two lines before the filler take 31 bytes, so the ';' filler is 1048576 - 31 - 2 =
    // 1048543 bytes before its own CRLF, which makes the file exactly kSizeLimit long and still
    // readable.
    fits += std::string(IniFile::kSizeLimit - fits.size() - 2, ';') + "\r\n";
    EXPECT_EQ(IniFile(dir.Write("fits.ini", fits)).ReadString("corvello", "InstallationID", ""), "X1");

    // The added key line puts this file 5 bytes over the limit.
    const std::string over = dir.Write("over.ini", fits + "k=v\r\n");
    const std::string huge = dir.Write("huge.ini", "[corvello]\r\nInstallationID=X1\r\n");
    // The file is 1 GiB long, so reading all of it before checking the size would cost a gigabyte
    // of memory.
    std::filesystem::resize_file(huge, std::uintmax_t{1} << 30);  // zero bytes that take no room on disk
    // /dev/zero never ends, so it can only be refused by counting bytes while reading.
    for (const std::string& path : {over, huge, std::string("/dev/zero")}) {
        const test::PeakMemoryGrowth memory;
        EXPECT_EQ(kv::test::MessageOf([&] { const IniFile ini(path); }), "File " + path + " passes the limit of 1048576 bytes");
        // Peak growth must stay under four times the limit, which a reader that held the large
        // file or drained /dev/zero would pass.
        EXPECT_TRUE(memory.Below(4 * IniFile::kSizeLimit)) << path << ": " << memory.Bytes();
    }
}
