/*
 * Checks the edit texts of a service record in a fixed order and stops at the first failure. The
 * order is required fields, number fields, days of the week, the four times, and then the rule
 * tying a set day to Time of Day 1. Before raising, each failure calls the caller's show callback
 * with the offending edit, so the window can switch pages and focus it. Only one message comes up
 * per save attempt. PageOfServiceEdit gives that page.
 */
#include "editors/ServiceValidation.h"

#include "util/Exceptions.h"
#include "util/StrUtil.h"

namespace kv {

std::string PageOfServiceEdit(ServiceEdit edit) {
    switch (edit) {
        case ServiceEdit::Code:
        case ServiceEdit::Program:
        case ServiceEdit::ServerName:
        // Every edit not listed above falls to the default and is placed on the Schedule page.
        case ServiceEdit::RunInterval: return "Main";
        default: return "Schedule";
    }
}

bool ScheduleDaySet(const std::string& text) { return !text.empty() && text != "0"; }

bool IsScheduleTime(const std::string& text) {
    const std::string t = Trim(text);
    if (t.empty()) return true;
    // " 08:30 " passes after trimming, "8:30" fails the length check, and "24:00" fails the range
    // check.
    if (t.size() != 5 || t[2] != ':' || !IsAllDigits(t.substr(0, 2)) || !IsAllDigits(t.substr(3))) return false;
    return StrToIntDef0(t.substr(0, 2)) <= 23 && StrToIntDef0(t.substr(3)) <= 59;
}

bool IsScheduleDays(const std::string& text) {
    const std::string days = Trim(text);
    if (days.empty() || days == "0") return true;
    // After the trim every character must be a digit 1 to 7. "135" passes, while "18" and "1 3"
    // fail.
    return days.find_first_not_of("1234567") == std::string::npos;
}

void ValidateServiceRecord(const ServiceEditTexts& texts, const std::function<void(ServiceEdit)>& show) {
    const struct {
        const std::string& text;
        ServiceEdit edit;
        const char* caption;
    } required[] = {{texts.code, ServiceEdit::Code, "Job Code"},
                    {texts.program, ServiceEdit::Program, "Program"},
                    {texts.serverName, ServiceEdit::ServerName, "Server Name"}};
    for (const auto& r : required) {
        if (!r.text.empty()) continue;
        show(r.edit);
        // Required fields raise EFileError; every later check raises EVeltError.
        throw EFileError(std::string(r.caption) + " is required");
    }
    // The number fields take whole numbers only; Day of Month names a day of the month.
    const struct {
        const std::string& text;
        ServiceEdit edit;
        int most;
        const char* message;
    } numbers[] = {{texts.runInterval, ServiceEdit::RunInterval, 0, "\"Run Interval (seconds)\" must be a whole number of seconds"},
                   {texts.dayOfMonth, ServiceEdit::DayOfMonth, 31, "\"Day of Month\" must be a day from 1 to 31, or 0 for none"},
                   {texts.everyMinutes, ServiceEdit::EveryMinutes, 0, "\"Every\" must be a whole number of minutes"}};
    for (const auto& n : numbers) {
        const std::string digits = Trim(n.text);
        // most == 0 means there is no upper bound. For Day of Month the digit count must be at
        // most 2 and the value at most 31, so "7" passes while "45" and "031" fail.
        const bool inRange = n.most == 0 || (digits.size() <= std::to_string(n.most).size() && StrToIntDef0(digits) <= n.most);
        if (IsAllDigits(digits) && inRange) continue;
        show(n.edit);
        throw EVeltError(n.message);
    }
    if (!IsScheduleDays(texts.daysOfWeek)) {
        show(ServiceEdit::DaysOfWeek);
        throw EVeltError("\"Days of the Week\" must be digits from 1 (Sun) to 7 (Sat), or 0 for none");
    }
    const struct {
        const std::string& text;
        ServiceEdit edit;
        const char* caption;
    } times[] = {{texts.timeOfDay1, ServiceEdit::TimeOfDay1, "Time of Day 1"},
                 {texts.timeOfDay2, ServiceEdit::TimeOfDay2, "Time of Day 2"},
                 {texts.timeOfDay3, ServiceEdit::TimeOfDay3, "Time of Day 3"},
                 {texts.timeOfDay4, ServiceEdit::TimeOfDay4, "Time of Day 4"}};
    for (const auto& t : times) {
        if (IsScheduleTime(t.text)) continue;
        show(t.edit);
        throw EVeltError("\"" + std::string(t.caption) + "\" must be a time HH:MM on the 24-hour clock");
    }
    // This cross rule runs only after each time has passed the format check above.
    if ((ScheduleDaySet(texts.dayOfMonth) || ScheduleDaySet(texts.daysOfWeek)) && texts.timeOfDay1.empty()) {
        show(ServiceEdit::TimeOfDay1);
        throw EVeltError("If \"Day of Month\" or \"Days of Week\" is specified, please enter the \"Time of Day\"");
    }
}

}  // namespace kv
