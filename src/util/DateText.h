#pragma once
// Date and time text. Every date the system stores, logs or compares is "MM/DD/YYYY" and every
// time "hh:mm:ss" (24-hour); this unit makes those texts from the clock, converts other layouts
// into them, and holds the process-wide clock adjustment that lets an installation follow
// another time zone than the machine's.
#include <string>
#include <vector>

#include "util/Clock.h"

namespace kv {

// --- Clock texts ---------------------------------------------------------------------------
// Date text of today, clock adjustment applied.
std::string TodayText();
// Time text of now, clock adjustment applied.
std::string NowTimeText();
// Milliseconds since local midnight, without adjustment.
long long MillisecondsToday();
// The adjusted date-time now (what TodayText and NowTimeText format).
LocalTime AdjustedNow();
// Start-up of this unit: clears the clock adjustment.
void InitDateFormats();

// --- Conversions (blank in, blank out unless said otherwise) -------------------------------
// Converts `text`, laid out as `layout` ("M/D/YY", "MMDDYY", "YYYYMMDD", "MMM DD, YYYY",
// "YYYY-MM-DD", ...), to a date text. Raises EConvertError
// "NormalizeDate component out-of-range.\rDate=..." for an impossible date.
std::string NormalizeDate(const std::string& text, const std::string& layout);
std::string NormalizeTime(const std::string& text);
std::string DateToMMDDYY(const std::string& date);
std::string DateToYYMMDD(const std::string& date);
std::string DateToYYYYMMDD(const std::string& date);
std::string DayOfMonthText(const std::string& date);
// Characters 1-2, 4-5 and 7-8 of a time text; no check is made.
std::string TimeToHHMMSS(const std::string& time);
// True when nothing but blanks, "/", "_" and "-" is in the text.
bool IsBlankDate(const std::string& text);

// --- Date parts and arithmetic (dates "MM/DD/YYYY" or "M/D/YYYY") --------------------------
int DayOfMonthOf(const std::string& date);
// 1 = Sunday ... 7 = Saturday; raises EConvertError for a date whose parts are out of range.
int DayOfWeekOf(const std::string& date);
int YearOfDate(const std::string& date);
// Hours from date1 time1 to date2 time2; 0 when either date is blank. Raises EConvertError
// when a date-time does not convert.
double HoursFromTo(const std::string& date1, const std::string& time1, const std::string& date2,
                   const std::string& time2);
// Minutes from dateTime2 to dateTime1 (first minus second), rounded; each "MM/DD/YYYY hh:mm:ss".
long long MinutesFromTo(const std::string& dateTime1, const std::string& dateTime2);
// "MM/DD/YYYY" from parts; raises EConvertError "Invalid parameter [DateFrom]".
std::string DateFromParts(int year, int month, int day);

// Reads "M/D/YYYY h:m:s" (month first; the time may be left out) as a date-time value.
// Raises EConvertError "'text' is not a valid date and time".
LocalTime StrToDateTime(const std::string& text);
// "MM/DD/YYYY" and "hh:mm:ss" of a date-time value.
std::string FormatDate(LocalTime t);
std::string FormatTime(LocalTime t);

// --- Time zones ----------------------------------------------------------------------------
void SetTimeZone(const std::string& zone, int minuteOffset);
std::string ZoneOffsetText(const std::string& zone);
std::string LocalZoneOffsetText();
bool IsDaylightTime();
void TimeZoneList(std::vector<std::string>& list);

// --- Waiting -------------------------------------------------------------------------------
// Waits `ticks` periods of 55 ms, processing messages when asked; at most 39045157 ticks.
void DelayTicks(long long ticks, bool pumpMessages);

}  // namespace kv
