/*
 * Checks the date and time text helpers against fixed cases, and against std::chrono's calendar
 * for every day from 1900 to 2100. Most tests install a FakeNow, which puts a fake clock in place
 * for its lifetime and runs InitDateFormats on entry and exit. Two-digit years, missing date parts
 * and the clock texts therefore resolve against a known moment, and no zone or minute offset set
 * by one test reaches the next. Faults are expected as EConvertError, often with exact messages.
 * The last test uses the machine's clock and checks only the shape of its results.
 */
#include "util/DateText.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

#include "util/Exceptions.h"
#include "util/MessagePump.h"

using namespace kv;
using namespace std::chrono;

namespace {

// Installs a fake clock at the given local time (and clears any clock adjustment) for a test.
class FakeNow {
public:
    // The bias is in minutes west of UTC: 300 reads back as "-0500" and -330 as "+0530".
    explicit FakeNow(LocalTime now, int bias = 300, bool daylight = false) : clock(now, bias, daylight), scope(clock) {
        InitDateFormats();
    }
    // The body runs before the members are destroyed, so InitDateFormats still sees the fake
    // clock.
    ~FakeNow() { InitDateFormats(); }
    // Declared before scope, so it is built first and outlives the ScopedClock that refers to it.
    FakeClock clock;
    ScopedClock scope;
};

// snprintf stops at the 32-byte buffer rather than writing past it; every format here needs far
// less.
std::string Text(const char* format, int a, int b, int c) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

}  // namespace

// Every day from 1900 to 2100, against the standard library's calendar.
TEST(DateText, AgreesWithStdChronoOnEveryDayFrom1900To2100) {
    FakeNow now(MakeLocalTime(2019, 6, 1, 12));
    auto parts = [](sys_days d) {
        const year_month_day ymd{d};
        return std::array<int, 3>{static_cast<int>(static_cast<unsigned>(ymd.month())),
                                  static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(ymd.year())};
    };
    // Spans 1900 and 2100, which are not leap years, and 2000, which is, plus every month and year
    // end between.
    for (sys_days d = sys_days{year{1900} / 1 / 1}; d <= sys_days{year{2100} / 12 / 31}; d += days{1}) {
        const auto [m, dd, y] = parts(d);
        const auto [nm, nd, ny] = parts(d + days{1});
        const std::string text = Text("%02d/%02d/%04d", m, dd, y);

        // Unpadded input comes back zero-padded: 3/7/1999 gives "03/07/1999".
        ASSERT_EQ(NormalizeDate(Text("%d/%d/%d", m, dd, y), "m/d/yyyy"), text);
        ASSERT_EQ(NormalizeDate(Text("%04d-%02d-%02d", y, m, dd), "YYYY-MM-DD"), text);
        // c_encoding counts Sunday as 0, so DayOfWeekOf runs from 1 for Sunday to 7 for Saturday.
        ASSERT_EQ(DayOfWeekOf(text), static_cast<int>(weekday{d}.c_encoding()) + 1) << text;
        ASSERT_EQ(DateToYYMMDD(text), Text("%02d%02d%02d", y % 100, m, dd));
        // 23:00 to 01:30 the next day is 2.5 hours on every day, across month ends, year ends and
        // February 29.
        ASSERT_DOUBLE_EQ(HoursFromTo(text, "23:00:00", Text("%02d/%02d/%04d", nm, nd, ny), "01:30:00"), 2.5) << text;
    }
}

TEST(DateText, NormalizeDateCases) {
    FakeNow now(MakeLocalTime(2019, 11, 26, 10));
    struct Case {
        const char* text;
        const char* layout;
        const char* expected;
    };
    // With the clock in 2019, a two-digit year of 19 becomes 2019 and 20 becomes 1920. Separators
    // need not match the layout, and blank text or an unknown layout gives "". YYMM and MMYY take
    // day 01, and MMDD takes the clock's year.
    const Case cases[] = {
        {"1/5/19", "m/d/yyyy", "01/05/2019"},
        {"5/1/20", "m/d/yy", "05/01/1920"},
        {"2019-11-26", "YYYY-MM-DD", "11/26/2019"},
        {"11-26-2019", "mm/dd/yyyy", "11/26/2019"},
        {"", "mm/dd/yyyy", ""},
        {"    ", "YYMMDD", ""},
        {"26.11.2019", "DD.MM.YYYY", ""},
        {"02/29/2020", "mm/dd/yyyy", "02/29/2020"},
        {"04/31/2019", "mm/dd/yyyy", "04/31/2019"},
        {"NOV 26, 2019", "MMM DD, YYYY", "11/26/2019"},
        {"Nov 5, 2019", "MMM DD, YYYY", "11/05/2019"},
        {"112619", "MMDDYY", "11/26/2019"},
        {"11262019", "MMDDYYYY", "11/26/2019"},
        {"191126", "YYMMDD", "11/26/2019"},
        {"20191126", "YYYYMMDD", "11/26/2019"},
        {"1911", "YYMM", "11/01/2019"},
        {"1119", "MMYY", "11/01/2019"},
        {"0704", "MMDD", "07/04/2019"},
        {"ab/cd/ef", "m/d/yy", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(NormalizeDate(c.text, c.layout), c.expected) << c.text << " " << c.layout;
}

TEST(DateText, NormalizeDateOutOfRangeRaisesWithTheText) {
    FakeNow now(MakeLocalTime(2019, 11, 26, 10));
    // Month 13, February 29 of 2019, month 00, day 32 and an unknown month name must each raise.
    for (const char* text : {"13/01/2019", "02/29/2019", "00/10/2019", "10/32/2019", "XYZ 5, 2019"}) {
        try {
            NormalizeDate(text, text[0] == 'X' ? "MMM DD, YYYY" : "mm/dd/yyyy");
            ADD_FAILURE() << text << " did not raise";
        } catch (const EConvertError& e) {
            // The message ends with "\rDate=" and the text exactly as given.
            EXPECT_EQ(std::string(e.what()), std::string("NormalizeDate component out-of-range.\rDate=") + text);
        }
    }
    // DateFromParts checks leap years: 2000 has February 29, while 2019 and 1900 do not.
    EXPECT_THROW(DateFromParts(2019, 2, 29), EConvertError);
    EXPECT_EQ(DateFromParts(2000, 2, 29), "02/29/2000");
    // Parts past an int are refused, never narrowed into a valid part (4294969296 is 2^32 + 2000).
    for (const auto& [text, layout] : std::vector<std::pair<std::string, std::string>>{
             {"01/01/4294969296", "mm/dd/yyyy"}, {"4294967297/01/2019", "mm/dd/yyyy"}, {"01/4294967297/2019", "mm/dd/yyyy"},
             {"4294969296-01-01", "YYYY-MM-DD"}, {"01/01/99999999999999999999", "mm/dd/yyyy"}}) {
        EXPECT_THROW(NormalizeDate(text, layout), EConvertError) << text;
    }
    EXPECT_THROW(DateFromParts(1900, 2, 29), EConvertError);
}

TEST(DateText, NormalizeTimeCases) {
    const std::pair<const char*, const char*> cases[] = {
        {"7", "07:00:00"},       {"14", "14:00:00"},         {"14:", "14:00:00"},      {"1405", "14:05:00"},
        {"14:05", "14:05:00"},   {"14:05:", "14:05:00"},     {"140509", "14:05:09"},   {"7:05:09", "07:05:09"},
        {"02:05 PM", "14:05:00"}, {"12:30 PM", "12:30:00"},  {"12:30 AM", "12:30:00"}, {"2:05:09 PM", "14:05:09"},
        {"2:05:09 AM", "02:05:09"}, {"02:05:09 PM", "14:05:09"}, {"12:05:09 PM", "12:05:09"},
        {"02:05PM", "02:05PM"},  {"14:05:09", "14:05:09"},   {"", ""},                 {"2:05 pm", "2:05 pm"},
    };
    // Unrecognized forms, such as "02:05PM" with no space or a lower-case "pm", come back
    // unchanged rather than raising.
    for (const auto& [text, expected] : cases) EXPECT_EQ(NormalizeTime(text), expected) << text;
}

TEST(DateText, CompactFormsAndParts) {
    FakeNow now(MakeLocalTime(2019, 11, 26, 10));
    EXPECT_EQ(TimeToHHMMSS("14:05:09"), "140509");
    EXPECT_EQ(DateToYYMMDD("1/5/2019"), "190105");
    EXPECT_EQ(DateToMMDDYY("01/05/2019"), "010519");
    EXPECT_EQ(DateToYYYYMMDD("01-05-2019"), "20190105");
    EXPECT_EQ(DayOfMonthText("1/5/2019"), "05");
    EXPECT_EQ(DateToYYMMDD(""), "");
    EXPECT_EQ(DayOfWeekOf("11/24/2019"), 1);
    EXPECT_EQ(DayOfWeekOf("11/30/2019"), 7);
    // Years past an int, bad months or days, and empty text all raise here.
    for (const char* bad : {"11/30/2147483647", "11/30/99999999999", "11/30/-2147483648", "13/01/2019", "11/32/2019", ""}) {
        EXPECT_THROW(DayOfWeekOf(bad), EConvertError) << bad;
    }
    EXPECT_EQ(DayOfMonthOf("11/26/2019"), 26);
    // DayOfMonthOf and YearOfDate give 0 for a non-numeric part rather than raising.
    EXPECT_EQ(DayOfMonthOf("11/xx/2019"), 0);
    EXPECT_EQ(YearOfDate("11/26/2019"), 2019);
    EXPECT_EQ(YearOfDate("11/26/yyyy"), 0);
    for (const char* blank : {"", "  /  /    ", "__/__/____", "--"}) EXPECT_TRUE(IsBlankDate(blank)) << blank;
    EXPECT_FALSE(IsBlankDate("01/05/2019"));
}

TEST(DateText, HoursAndMinutesBetween) {
    EXPECT_DOUBLE_EQ(HoursFromTo("11/26/2019", "23:00:00", "11/27/2019", "01:30:00"), 2.5);
    // The result is signed, so the reversed span gives -2.5; times may be shortened to "01:30" or
    // "23".
    EXPECT_DOUBLE_EQ(HoursFromTo("11/27/2019", "01:30", "11/26/2019", "23"), -2.5);
    // An empty date gives 0, while an impossible date such as April 31 or a time like "noon"
    // raises.
    EXPECT_EQ(HoursFromTo("", "23:00:00", "11/27/2019", "01:30:00"), 0);
    EXPECT_THROW(HoursFromTo("04/31/2019", "10:00:00", "05/01/2019", "10:00:00"), EConvertError);
    EXPECT_THROW(HoursFromTo("11/26/2019", "noon", "11/27/2019", "10:00:00"), EConvertError);
    // The first moment minus the second: 30 minutes 40 seconds comes out as 31, and a day the
    // other way as -1440.
    EXPECT_EQ(MinutesFromTo("11/26/2019 10:30:40", "11/26/2019 10:00:00"), 31);
    EXPECT_EQ(MinutesFromTo("11/26/2019 10:00:00", "11/27/2019 10:00:00"), -1440);
    EXPECT_THROW(MinutesFromTo("garbage", "11/27/2019 10:00:00"), EConvertError);
}

TEST(DateText, ClockTextsFollowTheClockAndTheMinuteOffset) {
    FakeNow now(MakeLocalTime(2019, 11, 26, 23, 0, 0, 250));
    EXPECT_EQ(TodayText(), "11/26/2019");
    EXPECT_EQ(NowTimeText(), "23:00:00");
    EXPECT_EQ(MillisecondsToday(), 23LL * 3600000 + 250);

    // An empty zone with a 90-minute offset moves the clock texts from 23:00 on 11/26 to 00:30 on
    // 11/27.
    SetTimeZone("", 90);
    EXPECT_EQ(NowTimeText(), "00:30:00");
    EXPECT_EQ(TodayText(), "11/27/2019");
    EXPECT_EQ(MillisecondsToday(), 23LL * 3600000 + 250);  // never adjusted

    // The offset stays in force: 11/27 23:00 plus 90 minutes is 00:30 on 11/28.
    now.clock.Advance(hours{24});
    EXPECT_EQ(TodayText(), "11/28/2019");
}

TEST(DateText, TargetZoneShiftsByTheDifferenceOfOffsets) {
    FakeNow now(MakeLocalTime(2019, 1, 15, 10), 300, false);  // machine on -0500
    EXPECT_EQ(LocalZoneOffsetText(), "-0500");
    // PST is -0800, three hours behind the machine, so 10:00 reads 07:00; +0130 is six and a half
    // hours ahead, giving 16:30.
    SetTimeZone("PST", 0);
    EXPECT_EQ(NowTimeText(), "07:00:00");
    SetTimeZone("+0130", 0);
    EXPECT_EQ(NowTimeText(), "16:30:00");
    SetTimeZone("EST", 0);  // the machine's own zone: no shift
    EXPECT_EQ(NowTimeText(), "10:00:00");
    SetTimeZone("-0500", 30);  // a minute offset wins over the zone
    EXPECT_EQ(NowTimeText(), "10:30:00");
}

TEST(DateText, ZoneOffsetTexts) {
    FakeNow winter(MakeLocalTime(2019, 1, 15, 10), 300, false);
    EXPECT_EQ(ZoneOffsetText("EST"), "-0500");
    EXPECT_EQ(ZoneOffsetText("PST"), "-0800");
    // A zone name in lower case or with a trailing space comes back upper-cased and trimmed, not
    // as an offset.
    EXPECT_EQ(ZoneOffsetText("est"), "EST");
    EXPECT_EQ(ZoneOffsetText("EST "), "EST");
    EXPECT_EQ(ZoneOffsetText("+0100 "), "+0100");
    // With daylight time set, named zones move an hour: EST reads -0400 and CST -0500.
    winter.clock.SetZone(240, true);
    EXPECT_EQ(ZoneOffsetText("EST"), "-0400");
    EXPECT_EQ(ZoneOffsetText("CST"), "-0500");
    EXPECT_EQ(LocalZoneOffsetText(), "-0400");
    winter.clock.SetZone(0, false);
    EXPECT_EQ(LocalZoneOffsetText(), "-0000");
    winter.clock.SetZone(-330, false);
    EXPECT_EQ(LocalZoneOffsetText(), "+0530");

    // TimeZoneList replaces the list's contents; "stale" is gone.
    std::vector<std::string> list = {"stale"};
    TimeZoneList(list);
    ASSERT_EQ(list.size(), 29u);
    EXPECT_EQ(list[0], "");
    EXPECT_EQ(list[4], "PST");
    EXPECT_EQ(list[28], "+1200");
}

TEST(DateText, DelayTicksSleepsOnTheClockAndPumps) {
    FakeNow now(MakeLocalTime(2019, 1, 15, 10));
    int pumped = 0;
    SetMessagePump([&] { ++pumped; });
    const auto start = now.clock.TickMilliseconds();
    DelayTicks(0, true);
    EXPECT_EQ(now.clock.TickMilliseconds(), start);
    // The delay is measured on the fake clock: 10 ticks move it 550 ms and the pump runs three
    // times.
    DelayTicks(10, true);
    EXPECT_EQ(now.clock.TickMilliseconds() - start, 550);
    EXPECT_EQ(pumped, 3);
    DelayTicks(10, false);
    EXPECT_EQ(pumped, 3);
    WaitTicks(5);
    // WaitTicks(5) adds a further 278 ms to the 1100 ms from the two 10-tick delays.
    EXPECT_EQ(now.clock.TickMilliseconds() - start, 1100 + 278);
    // The pump captures pumped by reference, so it is cleared before that local goes out of scope.
    SetMessagePump({});
}

TEST(DateText, SystemClockReadsTheMachine) {
    InitDateFormats();
    const std::string today = TodayText();
    // The machine's values are unknown, so only shape is checked: the date has 10 characters and
    // date plus time must parse.
    ASSERT_EQ(today.size(), 10u);
    EXPECT_NO_THROW(StrToDateTime(today + " " + NowTimeText()));
    EXPECT_LT(MillisecondsToday(), 86400000);
}
