#pragma once
// The checks a service record passes before it is saved, in the order the editor applies them.
#include <functional>
#include <string>

namespace kv {

// The edits the checks read, by what they hold.
enum class ServiceEdit { Code, Program, ServerName, RunInterval, DayOfMonth, EveryMinutes, TimeOfDay1 };

// The texts of those edits as they stand (nothing trimmed).
struct ServiceEditTexts {
    std::string code, program, serverName;
    std::string dayOfMonth, daysOfWeek, timeOfDay1;
    std::string runInterval, everyMinutes;
};

// The page an edit lives on: "Main" or "Schedule".
std::string PageOfServiceEdit(ServiceEdit edit);

// A schedule day is set when its text is neither empty nor "0".
bool ScheduleDaySet(const std::string& text);

// Runs the checks; at the first failure calls `show`(the offending edit) so the window can
// switch to its page and focus it, then raises: EFileError "Job Code is required", "Program is
// required" or "Server Name is required"; EVeltError when a number edit (Run Interval, Day of
// Month, Every ... Minutes) holds anything but a whole number (blanks around it and an empty
// edit pass) or Day of Month is above 31; EVeltError with the schedule message when Day of Month
// or Days of the Week is set and Time of Day 1 is empty.
void ValidateServiceRecord(const ServiceEditTexts& texts, const std::function<void(ServiceEdit)>& show);

}  // namespace kv
