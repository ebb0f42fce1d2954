#include "editors/ServiceValidation.h"

#include "util/Exceptions.h"

namespace kv {

std::string PageOfServiceEdit(ServiceEdit edit) { return edit == ServiceEdit::TimeOfDay1 ? "Schedule" : "Main"; }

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
    if ((ScheduleDaySet(texts.dayOfMonth) || ScheduleDaySet(texts.daysOfWeek)) && texts.timeOfDay1.empty()) {
        show(ServiceEdit::TimeOfDay1);
        throw EVeltError("If \"Day of Month\" or \"Days of Week\" is specified, please enter the \"Time of Day\"");
    }
}

}  // namespace kv
