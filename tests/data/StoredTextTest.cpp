// Character fields keep whole UTF-8 characters when cut to their length, so any SQLite reader
// (here Python's sqlite3, which refuses text that is not UTF-8) reads every row.
#include <gtest/gtest.h>

#include <cstdio>

#include "SampleTable.h"
#include "TempFolder.h"
#include "data/CharacterField.h"

using namespace kv;
using kv::test::Sample_Table;
using kv::test::TempFolder;

TEST(StoredText, CharacterFieldsAreCutAtACharacterBoundary) {
    struct Case {
        const char* text;
        size_t length;
        const char* stored;
    };
    const Case cases[] = {
        {"abcdef", 4, "abcd"},
        {"abc", 4, "abc"},
        {"abc\xC3\xA9", 4, "abc"},              // é (2 bytes) would be split
        {"ab\xC3\xA9", 4, "ab\xC3\xA9"},        // é fits exactly
        {"a\xE2\x82\xAC", 3, "a"},              // € (3 bytes) would be split after 2
        {"\xF0\x9F\x98\x80xyz", 3, ""},         // a 4-byte character that does not fit
        {"\xF0\x9F\x98\x80xyz", 5, "\xF0\x9F\x98\x80x"},
        {"ab\x80\x80\x80\x80\x80x", 4, "ab\x80\x80"},  // not UTF-8: cut by bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CutToFieldLength(c.text, c.length), c.stored) << c.text << " / " << c.length;
    }
}

TEST(StoredText, PythonSqliteReadsACutCharacterField) {
    TempFolder dir;
    {
        Sample_Table t;
        t.Open(dir.Path());
        t.AppendRec();
        t.sStr("CODE", "A");
        t.sStr("DESC", std::string(29, 'x') + "\xC3\xA9t\xC3\xA9");  // é straddles byte 30
        t.PostRec();
    }
    const std::string command = "python3 -c \"import sqlite3,sys; db = sqlite3.connect(sys.argv[1]); "
                                "print(db.execute('SELECT DESC FROM SAMPLE').fetchone()[0].encode().hex())\" '" +
                                dir.Path() + "SAMPLE.ADT' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    EXPECT_EQ(::pclose(pipe), 0) << output;
    std::string hex;
    for (int i = 0; i < 29; ++i) hex += "78";
    EXPECT_EQ(output, hex + "\n");
}
