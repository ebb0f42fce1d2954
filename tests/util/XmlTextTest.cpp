/*
 * Checks the text-based XML helpers, which write one element per CRLF-ended line and read a value
 * back by tag name, and XmlTopElement, which splits the first element off a document and reports a
 * status text. The readers undo the escaping and return the default when a tag is missing or its
 * text does not parse. It also checks STDynArray, a name-to-value list that ignores case, keeps
 * its entries sorted or in insertion order, and grows its capacity by a rate.
 */
#include "util/XmlText.h"

#include <gtest/gtest.h>

#include <limits>

#include "util/STDynArray.h"

using namespace kv;

TEST(XmlText, WritersAndReadersRoundTrip) {
    // All five special characters are escaped, quotes included, and XmlText turns them back.
    const std::string line = XmlTextElement("Note", "a<b & \"c\" 'd'", false);
    EXPECT_EQ(line, "<Note>a&lt;b &amp; &quot;c&quot; &apos;d&apos;</Note>\r\n");
    EXPECT_EQ(XmlText("Note", line, "dflt"), "a<b & \"c\" 'd'");
    EXPECT_EQ(XmlText("note", line, "dflt"), "dflt");  // names are case-sensitive
    // With true as the third argument a blank value writes no line, while false writes an empty
    // element.
    EXPECT_EQ(XmlTextElement("Note", "   ", true), "");
    EXPECT_EQ(XmlTextElement("Note", "", false), "<Note></Note>\r\n");
    // True is written with a blank before the CRLF and false without one.
    EXPECT_EQ(XmlBoolElement("On", true), "<On>TRUE</On> \r\n");
    EXPECT_EQ(XmlBoolElement("On", false), "<On>FALSE</On>\r\n");
    EXPECT_EQ(XmlIntElement("N", -12), "<N>-12</N>\r\n");
    EXPECT_EQ(XmlOpenTag("R") + XmlCloseTag("R"), "<R>\r\n</R>\r\n");
}

TEST(XmlText, TypedReaders) {
    const std::string doc = "<A><N>12</N><X>12x</X><B>yes</B><F>no</F><E></E></A>";
    EXPECT_EQ(XmlInt("N", doc, -1), 12);
    // Trailing characters make the value invalid, so the default comes back.
    EXPECT_EQ(XmlInt("X", doc, -1), -1);
    EXPECT_EQ(XmlInt("Missing", doc, 7), 7);
    // Every long long reads back as written; beyond that range a number is no number.
    const struct {
        std::string text;
        long long expected;
    } numbers[] = {{"-9223372036854775808", std::numeric_limits<long long>::min()},
                   {"9223372036854775807", std::numeric_limits<long long>::max()},
                   {"+1234567890123456789", 1234567890123456789},
                   {"9223372036854775808", -1},
                   {"-9223372036854775809", -1},
                   {"+-5", -1}};
    // The blanks around each number are trimmed first, and '+-5' shows that only one sign is
    // taken.
    for (const auto& n : numbers) EXPECT_EQ(XmlInt("N", "<N> " + n.text + " </N>", -1), n.expected) << n.text;
    for (const long long n : {std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max()}) {
        // Even the minimum, whose magnitude no positive long long can hold, is written and read
        // back exactly.
        EXPECT_EQ(XmlInt("N", XmlIntElement("N", n), 0), n);
    }
    EXPECT_TRUE(XmlBool("B", doc, false));
    EXPECT_FALSE(XmlBool("F", doc, true));
    // An empty element gives the default.
    EXPECT_TRUE(XmlBool("E", doc, true));
    // A closing tag before the opening one finds no value.
    EXPECT_EQ(XmlValue("A", "</A><A>"), "");
    EXPECT_TRUE(TextIsTrue(" true "));
    // The text is trimmed, but '1' is not taken as true.
    EXPECT_FALSE(TextIsTrue("1"));
}

TEST(XmlText, TopElement) {
    // Leading blanks are skipped, and the name, the text between the tags and everything after the
    // closing tag come back as separate fields.
    XmlElement e = XmlTopElement("  <Resp>\r\n<Status>OK</Status>\r\n</Resp>\r\ntail");
    EXPECT_EQ(e.status, "OK");
    EXPECT_EQ(e.name, "Resp");
    EXPECT_EQ(e.inner, "\r\n<Status>OK</Status>\r\n");
    EXPECT_EQ(e.rest, "\r\ntail");
    EXPECT_EQ(XmlTopElement("<a><B></b></A>").status, "OK");  // names match ignoring case

    const std::pair<std::string, std::string> bad[] = {
        {"<A><B></A>", "Un Matched Tags, Open:B Close:A"},
        {"</A>", "No Opening ATag"},
        {"no tags", "No Opening ATag"},
        {"<A><B></B>", "AXML End Of File "},
        {"<A> > </A>", "AXML Right Before Left Error at 5"},
        {"<A><B<C></A>", "AXML Left Before Right 6"},
        {"<A>" + std::string("<") + std::string(300, 'n') + "></A>", "AXML Name To Long 4"},
        {"<A><></A>", "AXML Parse Error at 4"},
    };
    // The numbers are 1-based positions: in '<A> > </A>' the stray '>' is the fifth character, and
    // in '<A><B<C></A>' the '<' of '<C' is the sixth.
    for (const auto& [doc, status] : bad) EXPECT_EQ(XmlTopElement(doc).status, status) << doc;

    std::string deep;
    for (int i = 0; i < 150; ++i) deep += "<E>";
    // 150 nested opening tags pass the nesting limit, and only the message prefix is compared.
    EXPECT_EQ(XmlTopElement(deep).status.rfind("AXML Too Deep at ", 0), 0u);
    std::string many = "<A>";
    for (int i = 0; i < 30000; ++i) many += "<B></B>";
    // 30000 empty children exceed the parser's step count, so even this well-formed document gets
    // the loop status.
    EXPECT_EQ(XmlTopElement(many + "</A>").status, "Infinite Loop:50000");
}

TEST(STDynArray, SortedLookupIgnoresCase) {
    STDynArray list;
    list.Assign("%SITE%", std::string("0100"));
    // A name that differs only in case replaces the value instead of adding an entry.
    list.Assign("%site%", std::string("0200"));
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(DynValueText(list.Value("%Site%")), "0200");
    list.Assign("b", 2LL);
    list.Assign("A", true);
    list.Assign("c", 1.5);
    list.Assign("d", DynValue{});
    EXPECT_EQ(list.Name(0), "%SITE%");  // the first spelling stays
    // Sorting ignores case, so 'A' comes before 'b'.
    EXPECT_EQ(list.Name(1), "A");
    EXPECT_EQ(list.Name(2), "b");
    // A bool reads as 'True' and a double in its shortest form.
    EXPECT_EQ(DynValueText(list.Value("a")), "True");
    EXPECT_EQ(DynValueText(list.Value("C")), "1.5");
    // An empty DynValue reads back as an empty string, the same as a missing name.
    EXPECT_EQ(list.Value("d"), DynValue{std::string()});
    EXPECT_EQ(list.Value("missing"), DynValue{std::string()});
    size_t position = 0;
    EXPECT_FALSE(list.Find("bb", position));
    // Find fails but gives the insertion point: the names are %SITE%, A, b, c, d, so 'bb' belongs
    // at index 3.
    EXPECT_EQ(position, 3u);
    // An index past Count throws, for both Name and Value.
    EXPECT_THROW(list.Name(5), ESTDynArrayError);
    EXPECT_THROW(list.Value(5), ESTDynArrayError);
}

TEST(STDynArray, UnsortedKeepsInsertionOrderAndCapacityGrows) {
    STDynArray list(true);
    // The names are added in descending order, so with the true argument they stay in that order
    // and are not sorted.
    for (int i = 0; i < 25; ++i) list.Assign("n" + std::to_string(25 - i), static_cast<long long>(i));
    EXPECT_EQ(list.Name(0), "n25");
    EXPECT_EQ(list.Name(24), "n1");
    // 25 entries need two growths from the starting 10 slots.
    EXPECT_EQ(list.Capacity(), 40u);  // 10 -> 20 -> 40
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    // Clear also resets the capacity to its starting size.
    EXPECT_EQ(list.Capacity(), 10u);
    // Rates of 0.5 and 11 are refused, while 1 is taken.
    EXPECT_THROW(list.SetGrowthRate(0.5), ESTDynArrayError);
    EXPECT_THROW(list.SetGrowthRate(11), ESTDynArrayError);
    list.SetGrowthRate(1);
    for (int i = 0; i < 11; ++i) list.Assign(std::to_string(i), DynValue{});
    // At rate 1 the ten slots fill, and the eleventh entry gets room for just itself.
    EXPECT_EQ(list.Capacity(), 11u);  // count + 1 when the rate gives no room
}
