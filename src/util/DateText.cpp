/*
 * Makes and converts the system's date and time texts. Clock texts come from AdjustedNow, which
 * applies the file-wide adjustment that SetTimeZone sets. A fixed minute offset wins over that
 * adjustment; otherwise it uses the gap between a target zone offset and the machine's own. Each
 * layout is parsed into year, month and day with Piece and passed through DateFromParts, the one
 * place that checks ranges and builds "MM/DD/YYYY", and DateToMMDDYY and its siblings then cut
 * pieces out of that text. StrToDateTime turns normalized texts into values for the hour and
 * minute differences.
 */
#include "util/DateText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "util/Exceptions.h"
#include "util/MessagePump.h"
#include "util/StrUtil.h"

namespace kv {

namespace {

using namespace std::chrono;

// The clock adjustment, set once when the system settings load.
struct ClockAdjustment {
    // When non-zero, this is added to every adjusted reading and the target zone is ignored.
    int minuteOffset = 0;
    // Empty, or the text ZoneOffsetText gave for the chosen zone; AdjustedNow uses it only when it
    // parses as "+hhmm" or "-hhmm".
    std::string targetZone;
} adjustment;

// Upper-case three-letter names, matched against the upper-cased start of an "MMM DD, YYYY" text;
// the index plus one is the month.
constexpr std::array<const char*, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// from1 is 1-based; a start past the end gives an empty text instead of throwing, and from1 of 0
// wraps around and so also gives empty.
std::string Substr(const std::string& s, size_t from1, size_t count) {
    return from1 - 1 < s.size() ? s.substr(from1 - 1, count) : std::string();
}

// A number within a date text; one too large for an int is kept too large for any date part,
// never narrowed into a valid one.
int Piece(const std::string& s) {
    const std::string t = Trim(s);
    long long value = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    // An overflowing number maps to INT_MAX, which every range check in DateFromParts rejects.
    if (error == std::errc::result_out_of_range || value > std::numeric_limits<int>::max() ||
        value < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(StrToIntDef0(s));
}

// Hours of an offset text "+hhmm"/"-hhmm"; false when it is not one.
bool OffsetHours(const std::string& text, double& hours) {
    // Needs exactly a sign and four digits: "+0530" gives 5 + 30/60 = 5.5 hours and "-0800" gives
    // -8.
    if (text.size() != 5 || (text[0] != '+' && text[0] != '-') || !IsAllDigits(text.substr(1))) return false;
    hours = std::stoi(text.substr(1, 2)) + std::stoi(text.substr(3, 2)) / 60.0;
    if (text[0] == '-') hours = -hours;
    return true;
}

struct YearMonthDay {
    int year = 0, month = 0, day = 0;
};

// Month, day and year of a "/"-separated month-first date; missing or non-numeric pieces are 0.
YearMonthDay SlashedParts(const std::string& date) {
    YearMonthDay p;
    // Month first: "12/31/2024" gives month 12, day 31, year 2024.
    p.month = Piece(GetToken(date, 1, '/'));
    p.day = Piece(GetToken(date, 2, '/'));
    p.year = Piece(GetToken(date, 3, '/'));
    return p;
}

}  // namespace

// --- Clock texts ---------------------------------------------------------------------------

LocalTime AdjustedNow() {
    const LocalTime now = CurrentClock().LocalNow();
    // The minute offset takes precedence over any target zone.
    if (adjustment.minuteOffset != 0) return now + minutes{adjustment.minuteOffset};
    double target = 0, local = 0;
    // Both zone texts must parse as offsets or the reading passes unchanged; a target of "-0500"
    // on a machine at "-0800" adds (-5 - -8) = 3 hours.
    if (!adjustment.targetZone.empty() && adjustment.targetZone != LocalZoneOffsetText() &&
        OffsetHours(adjustment.targetZone, target) && OffsetHours(LocalZoneOffsetText(), local)) {
        return now + milliseconds{std::llround((target - local) * 3600000.0)};
    }
    return now;
}

std::string TodayText() { return FormatDate(AdjustedNow()); }

std::string NowTimeText() { return FormatTime(AdjustedNow()); }

long long MillisecondsToday() {
    const LocalTime now = CurrentClock().LocalNow();
    // Time since local midnight: 14:30:00.250 gives 52200250.
    return (now - floor<days>(now)).count();
}

// Clears both the minute offset and the target zone, so no adjustment applies until SetTimeZone
// runs.
void InitDateFormats() { adjustment = ClockAdjustment{}; }

std::string FormatDate(LocalTime t) {
    // Goes through DateFromParts, so a year outside 0..9999 throws EConvertError.
    const year_month_day ymd{floor<days>(t)};
    return DateFromParts(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                         static_cast<int>(static_cast<unsigned>(ymd.day())));
}

std::string FormatTime(LocalTime t) {
    // Milliseconds are dropped, not rounded: 09:05:07.999 gives "09:05:07".
    const hh_mm_ss<milliseconds> hms{t - floor<days>(t)};
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", static_cast<int>(hms.hours().count()),
                  static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
    return buffer;
}

// --- Conversions ---------------------------------------------------------------------------

std::string DateFromParts(int year, int month, int day) {
    // Only February is held to its length; other months accept day 31, as stored data expects.
    const bool valid = year >= 0 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31 &&
                       (month != 2 || day <= 28 || IsLeapYear(year));
    if (!valid) throw EConvertError("Invalid parameter [DateFrom]");
    // Padded to widths 2, 2 and 4; the DateTo functions below cut month, day and year at those
    // positions.
    return IntToStrZero(month, 2) + "/" + IntToStrZero(day, 2) + "/" + IntToStrZero(year, 4);
}

std::string NormalizeDate(const std::string& text, const std::string& layoutText) {
    // Blank or all-space input gives an empty text, not an error.
    if (TrimRight(text).empty()) return {};
    std::string s = text;
    // Dashes become slashes, so "12-31-24" reads as "12/31/24", and the YYYY-MM-DD branch takes
    // its pieces by position, whatever the separators.
    std::replace(s.begin(), s.end(), '-', '/');
    // Layouts match without regard to case, which lets callers pass "m/d/yy".
    const std::string layout = UpperCase(layoutText);

    YearMonthDay p;
    if (layout == "M/D/Y" || layout == "M/D/YY" || layout == "M/D/YYYY" || layout == "MM/DD/YY" ||
        layout == "MM/DD/YYYY") {
        p = SlashedParts(s);
    } else if (layout == "MMDDYY" || layout == "MMDDYYYY") {
        // The year follows month and day: "123124" gives month 12, day 31, year 24, and the
        // eight-character layout reads a four-digit year from position 5.
        p = {Piece(Substr(s, 5, layout.size() == 6 ? 2 : 4)), Piece(Substr(s, 1, 2)), Piece(Substr(s, 3, 2))};
    } else if (layout == "YYMMDD") {
        p = {Piece(Substr(s, 1, 2)), Piece(Substr(s, 3, 2)), Piece(Substr(s, 5, 2))};
    } else if (layout == "YYYYMMDD") {
        p = {Piece(Substr(s, 1, 4)), Piece(Substr(s, 5, 2)), Piece(Substr(s, 7, 2))};
    } else if (layout == "YYMM") {
        // Layouts without a day fix it at 1.
        p = {Piece(Substr(s, 1, 2)), Piece(Substr(s, 3, 2)), 1};
    } else if (layout == "MMYY") {
        p = {Piece(Substr(s, 3, 2)), Piece(Substr(s, 1, 2)), 1};
    } else if (layout == "MMDD") {
        // The year comes from today's adjusted date.
        p = {YearOfDate(TodayText()), Piece(Substr(s, 1, 2)), Piece(Substr(s, 3, 2))};
    } else if (layout == "MMM DD, YYYY") {
        const std::string name = UpperCase(Substr(s, 1, 3));
        const auto found = std::find(kMonths.begin(), kMonths.end(), name);
        p.month = static_cast<int>(found - kMonths.begin()) + 1;  // 13 when not found
        // Short form with a one-digit day, as in "JAN 5, 2024": day at 5 and year at 8-11; the
        // 12-character "JAN 15, 2024" shifts both by one, and other lengths leave day and year 0.
        if (s.size() == 11) p = {Piece(Substr(s, 8, 4)), p.month, Piece(Substr(s, 5, 1))};
        if (s.size() == 12) p = {Piece(Substr(s, 9, 4)), p.month, Piece(Substr(s, 5, 2))};
    } else if (layout == "YYYY-MM-DD") {
        p = {Piece(Substr(s, 1, 4)), Piece(Substr(s, 6, 2)), Piece(Substr(s, 9, 2))};
    }
    // An unknown layout leaves all parts 0 and so returns empty, as does a text whose pieces are
    // all zero.
    if (p.month == 0 && p.day == 0 && p.year == 0) return {};

    // Two-digit years pivot on the current year: with today in 2025, yy is 25, so 30 becomes 1930
    // while 25 and 0 become 2025 and 2000.
    if (p.year < 100) {
        const int yy = YearOfDate(TodayText()) - 2000;
        p.year += yy < p.year ? 1900 : 2000;
    }
    try {
        return DateFromParts(p.year, p.month, p.day);
    } catch (const EConvertError&) {
        // The message carries the text after dashes were replaced.
        throw EConvertError("NormalizeDate component out-of-range.\rDate=" + s);
    }
}

std::string NormalizeTime(const std::string& text) {
    const std::string t = TrimRight(text);
    const size_t n = t.size();
    auto at = [&](size_t pos1) { return pos1 <= n ? t[pos1 - 1] : '\0'; };
    auto sub = [&](size_t from1, size_t count) { return Substr(t, from1, count); };
    const bool hasColon = t.find(':') != std::string::npos;
    const std::string suffix = n >= 2 ? t.substr(n - 2) : std::string();
    const bool am = suffix == "AM", pm = suffix == "PM";

    // The layout is told apart by length and colon positions: "9" gives "09:00:00", "1430" gives
    // "14:30:00", "143015" gives "14:30:15".
    if (n == 1) return "0" + t + ":00:00";
    if (n == 2) return t + ":00:00";
    if (n == 3 && at(3) == ':') return t + "00:00";
    if (n == 4 && !hasColon) return sub(1, 2) + ":" + sub(3, 2) + ":00";
    if (n == 5 && at(3) == ':') return t + ":00";
    if (n == 6 && at(3) == ':' && at(6) == ':') return t + "00";
    if (n == 6 && !hasColon) return sub(1, 2) + ":" + sub(3, 2) + ":" + sub(5, 2);
    // "9:30:15" gets its missing leading zero.
    if (n == 7 && at(2) == ':' && at(5) == ':') return "0" + t;
    // The suffix must be upper case; "02:30 PM" gives 2 + 12 and "14:30:00", while "12:30 PM" and
    // AM times keep their hour.
    if (n == 8 && at(3) == ':' && (am || pm)) {
        if (pm && sub(1, 2) != "12") return IntToStrZero(Piece(sub(1, 2)) + 12, 2) + sub(3, 3) + ":00";
        return sub(1, 5) + ":00";
    }
    // One-digit hour with seconds: "9:30:15 PM" gives "21:30:15" and "9:30:15 AM" gives
    // "09:30:15".
    if (n == 10 && at(2) == ':' && at(5) == ':' && (am || pm)) {
        if (am) return "0" + sub(1, 7);
        return IntToStrZero(Piece(sub(1, 1)) + 12, 2) + sub(2, 6);
    }
    if (n == 11 && at(3) == ':' && at(6) == ':' && (am || pm)) {
        if (am || sub(1, 2) == "12") return sub(1, 8);
        return IntToStrZero(Piece(sub(1, 2)) + 12, 2) + sub(3, 6);
    }
    // Any other text comes back trimmed but otherwise unchanged.
    return t;
}

std::string DateToMMDDYY(const std::string& date) {
    const std::string d = NormalizeDate(date, "m/d/yy");
    // Cuts MM, DD and YY out of the normalized text: "12/31/2024" gives "123124", DateToYYMMDD
    // "241231" and DateToYYYYMMDD "20241231".
    return d.empty() ? d : d.substr(0, 2) + d.substr(3, 2) + d.substr(8, 2);
}

std::string DateToYYMMDD(const std::string& date) {
    const std::string d = NormalizeDate(date, "m/d/yy");
    return d.empty() ? d : d.substr(8, 2) + d.substr(0, 2) + d.substr(3, 2);
}

std::string DateToYYYYMMDD(const std::string& date) {
    const std::string d = NormalizeDate(date, "m/d/yy");
    return d.empty() ? d : d.substr(6, 4) + d.substr(0, 2) + d.substr(3, 2);
}

std::string DayOfMonthText(const std::string& date) {
    const std::string d = NormalizeDate(date, "m/d/yy");
    return d.empty() ? d : d.substr(3, 2);
}

std::string TimeToHHMMSS(const std::string& time) {
    return Substr(time, 1, 2) + Substr(time, 4, 2) + Substr(time, 7, 2);
}

bool IsBlankDate(const std::string& text) {
    // An empty text also counts as blank, since all_of holds over no characters.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '/' || c == '_' || c == '-'; });
}

// --- Date parts and arithmetic -------------------------------------------------------------

int DayOfMonthOf(const std::string& date) { return SlashedParts(date).day; }

// Reads from the seventh character to the end, which is the year of an "MM/DD/YYYY" text.
int YearOfDate(const std::string& date) { return Piece(Substr(date, 7, std::string::npos)); }

int DayOfWeekOf(const std::string& date) {
    const YearMonthDay p = SlashedParts(date);
    try {
        // Called only for its range check; the formatted result is discarded.
        DateFromParts(p.year, p.month, p.day);
    } catch (const EConvertError&) {
        throw EConvertError("'" + date + "' is not a valid date");
    }
    // Zeller's congruence counts January and February as months 13 and 14 of the year before.
    int m = p.month, y = p.year;
    if (m <= 2) {
        m += 12;
        y -= 1;
    }
    const int k = ((y % 100) + 100) % 100;
    const int j = (y - k) / 100;
    auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    // h is 0 for Saturday and 1 for Sunday; 01/01/2024 gives 30 % 7 = 2, a Monday, and floorDiv
    // keeps j/4 a floor division for negative years.
    int h = (p.day + (m + 1) * 26 / 10 + k + k / 4 + floorDiv(j, 4) - 2 * j) % 7;
    if (h < 0) h += 7;
    // Saturday's 0 becomes 7 to fit the 1-to-7 numbering.
    return h == 0 ? 7 : h;
}

LocalTime StrToDateTime(const std::string& text) {
    const std::string t = Trim(text);
    const auto bad = [&]() { return EConvertError("'" + text + "' is not a valid date and time"); };
    // Only the first blank splits date from time; any further text stays in the time part and
    // fails the digit test.
    const size_t blank = t.find(' ');
    const std::string datePart = t.substr(0, blank);
    const std::string timePart = blank == std::string::npos ? std::string() : Trim(t.substr(blank + 1));

    auto numbers = [&](const std::string& s, char sep, size_t minCount) {
        std::vector<int> values;
        size_t start = 0;
        while (true) {
            const size_t end = s.find(sep, start);
            const std::string piece = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // Each piece must be 1 to 4 digits, so signs, blanks and empty fields such as
            // "12//2024" are rejected.
            if (piece.empty() || piece.size() > 4 || !IsAllDigits(piece)) throw bad();
            values.push_back(std::stoi(piece));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // A date needs exactly three numbers, a time two or three, and missing seconds become 0.
        if (values.size() < minCount || values.size() > 3) throw bad();
        return values;
    };
    const std::vector<int> d = numbers(datePart, '/', 3);
    const year_month_day ymd{year{d[2]}, month{static_cast<unsigned>(d[0])}, day{static_cast<unsigned>(d[1])}};
    // ok() checks the real calendar, so "04/31/2024" is rejected here although DateFromParts
    // accepts it.
    if (!ymd.ok()) throw bad();
    LocalTime result = local_days{ymd};
    if (!timePart.empty()) {
        std::vector<int> tm = numbers(timePart, ':', 2);
        tm.resize(3, 0);
        // The pieces are digits only, so only the upper limits need checking.
        if (tm[0] > 23 || tm[1] > 59 || tm[2] > 59) throw bad();
        result += hours{tm[0]} + minutes{tm[1]} + seconds{tm[2]};
    }
    return result;
}

double HoursFromTo(const std::string& date1, const std::string& time1, const std::string& date2,
                   const std::string& time2) {
    if (TrimRight(date1).empty() || TrimRight(date2).empty()) return 0;
    // A blank time normalizes to empty and the trailing blank is trimmed, giving midnight;
    // 01/01/2024 23:00 to 01/02/2024 01:30 gives 2.5 hours.
    const LocalTime first = StrToDateTime(NormalizeDate(date1, "m/d/yy") + " " + NormalizeTime(time1));
    const LocalTime second = StrToDateTime(NormalizeDate(date2, "m/d/yy") + " " + NormalizeTime(time2));
    return static_cast<double>((second - first).count()) / 3600000.0;
}

long long MinutesFromTo(const std::string& dateTime1, const std::string& dateTime2) {
    const auto difference = StrToDateTime(dateTime1) - StrToDateTime(dateTime2);
    // llround rounds halves away from zero: a 90-second difference gives 2 and -90 seconds gives
    // -2.
    return std::llround(static_cast<double>(difference.count()) / 60000.0);
}

// --- Time zones ----------------------------------------------------------------------------

void SetTimeZone(const std::string& zone, int minuteOffset) {
    // A non-zero minute offset overrides the zone in AdjustedNow, though the zone is still stored.
    adjustment.minuteOffset = minuteOffset;
    adjustment.targetZone = TrimRight(zone);
    if (!adjustment.targetZone.empty()) {
        adjustment.targetZone = ZoneOffsetText(zone);
        // A zone equal to the machine's own offset needs no adjustment, so it is dropped.
        if (adjustment.targetZone == LocalZoneOffsetText()) adjustment.targetZone.clear();
    }
}

std::string ZoneOffsetText(const std::string& zone) {
    struct UsZone {
        const char* name;
        const char* standard;
        const char* daylight;
    };
    static constexpr UsZone kZones[] = {{"EST", "-0500", "-0400"},
                                        {"CST", "-0600", "-0500"},
                                        {"MST", "-0700", "-0600"},
                                        {"PST", "-0800", "-0700"}};
    for (const UsZone& z : kZones) {
        // The named zones pick daylight or standard offset from the current clock's daylight flag,
        // that is the machine's, not the named zone's own rules.
        if (zone == z.name) return IsDaylightTime() ? z.daylight : z.standard;
    }
    // Other text comes back upper-cased and trimmed; AdjustedNow uses it only if it has the
    // "+hhmm" form.
    return UpperCase(TrimRight(zone));
}

std::string LocalZoneOffsetText() {
    const int bias = CurrentClock().UtcBiasMinutes();
    const int magnitude = std::abs(bias);
    // The sign is the reverse of the bias: 300 gives "-0500", -330 gives "+0530", and 0 gives
    // "-0000".
    return std::string(bias >= 0 ? "-" : "+") + IntToStrZero(magnitude / 60, 2) + IntToStrZero(magnitude % 60, 2);
}

bool IsDaylightTime() { return CurrentClock().IsDaylightTime(); }

void TimeZoneList(std::vector<std::string>& list) {
    // Replaces the list's contents; the empty first entry passed to SetTimeZone sets no target
    // zone.
    list = {"",      "EST",   "CST",   "MST",   "PST",   "-0100", "-0200", "-0300", "-0400", "-0500",
            "-0600", "-0700", "-0800", "-0900", "-1000", "-1100", "-1200", "+0100", "+0200", "+0300",
            "+0400", "+0500", "+0600", "+0700", "+0800", "+0900", "+1000", "+1100", "+1200"};
}

// --- Waiting -------------------------------------------------------------------------------

void DelayTicks(long long ticks, bool pumpMessages) {
    // Caps the wait at 39045157 × 55 = 2147483635 ms, about 24.8 days.
    constexpr long long kMaxTicks = 39045157;
    // Zero and negative counts return at once, without processing messages.
    if (ticks < 1) return;
    SleepProcessingMessages(std::min(ticks, kMaxTicks) * 55, pumpMessages);
}

}  // namespace kv
