#include "editors/ServiceValidation.h"

#include "util/Exceptions.h"
#include "util/StrUtil.h"

namespace kv {

std::string PageOfServiceEdit(ServiceEdit edit) {
    return edit == ServiceEdit::DayOfMonth || edit == ServiceEdit::EveryMinutes || edit == ServiceEdit::TimeOfDay1 ? "Schedule"
                                                                                                                 : "Main";
}

bool ScheduleDaySet(const std::string& text) { return !text.empty() && text != "0"; }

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
        const bool inRange = n.most == 0 || (digits.size() <= std::to_string(n.most).size() && StrToIntDef0(digits) <= n.most);
        if (IsAllDigits(digits) && inRange) continue;
        show(n.edit);
        throw EVeltError(n.message);
    }
    if ((ScheduleDaySet(texts.dayOfMonth) || ScheduleDaySet(texts.daysOfWeek)) && texts.timeOfDay1.empty()) {
        show(ServiceEdit::TimeOfDay1);
        throw EVeltError("If \"Day of Month\" or \"Days of Week\" is specified, please enter the \"Time of Day\"");
    }
}

}  // namespace kv
