#pragma once
// The checks a service record passes before it is saved, in the order the editor applies them.
#include <functional>
#include <string>

namespace kv {

// The edits the checks read, by what they hold.
enum class ServiceEdit {
    Code, Program, ServerName, RunInterval, DayOfMonth, EveryMinutes, DaysOfWeek,
    TimeOfDay1, TimeOfDay2, TimeOfDay3, TimeOfDay4
};

// The texts of those edits as they stand (nothing trimmed).
struct ServiceEditTexts {
    std::string code, program, serverName;
    std::string dayOfMonth, daysOfWeek, timeOfDay1;
    std::string runInterval, everyMinutes;
    std::string timeOfDay2, timeOfDay3, timeOfDay4;
};

// The page an edit lives on: "Main" or "Schedule".
std::string PageOfServiceEdit(ServiceEdit edit);

// A schedule day is set when its text is neither empty nor "0".
bool ScheduleDaySet(const std::string& text);

// A schedule time (SCHTIME1-4) the schedule can serve: empty, or "HH:MM" on the 24-hour clock
// (00:00 to 23:59, two digits each), blanks around it allowed. The schedule compares times as
// text, so "8:00" would never come due in the morning.
bool IsScheduleTime(const std::string& text);
// Days of the week (SCHDOW) the schedule can serve: empty, "0" (none), or digits 1 to 7
// (1=Sun, 2=Mon, 3=Tue, 4=Wed, 5=Thr, 6=Fri, 7=Sat), blanks around them allowed.
bool IsScheduleDays(const std::string& text);

// Runs the checks; at the first failure calls `show`(the offending edit) so the window can
// switch to its page and focus it, then raises: EFileError "Job Code is required", "Program is
// required" or "Server Name is required"; EVeltError when a number edit (Run Interval, Day of
// Month, Every ... Minutes) holds anything but a whole number (blanks around it and an empty
// edit pass) or Day of Month is above 31; EVeltError when Days of the Week or a Time of Day is
// not one the schedule can serve (IsScheduleDays, IsScheduleTime); EVeltError with the schedule
// message when Day of Month or Days of the Week is set and Time of Day 1 is empty.
void ValidateServiceRecord(const ServiceEditTexts& texts, const std::function<void(ServiceEdit)>& show);

}  // namespace kv
