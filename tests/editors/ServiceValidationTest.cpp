// The checks of a service record before it is saved.
#include "editors/ServiceValidation.h"

#include <gtest/gtest.h>

#include "util/Exceptions.h"

using namespace kv;

namespace {

enum class Raised { Nothing, FileError, VeltError };

struct Outcome {
    Raised raised = Raised::Nothing;
    std::string message;
    std::vector<ServiceEdit> shown;
};

Outcome Validate(const ServiceEditTexts& texts) {
    Outcome o;
    try {
        ValidateServiceRecord(texts, [&](ServiceEdit e) { o.shown.push_back(e); });
    } catch (const EFileError& e) {
        o.raised = Raised::FileError;
        o.message = e.what();
    } catch (const EVeltError& e) {
        o.raised = Raised::VeltError;
        o.message = e.what();
    }
    return o;
}

const char kScheduleMessage[] = "If \"Day of Month\" or \"Days of Week\" is specified, please enter the \"Time of Day\"";
const char kSecondsMessage[] = "\"Run Interval (seconds)\" must be a whole number of seconds";
const char kDayMessage[] = "\"Day of Month\" must be a day from 1 to 31, or 0 for none";
const char kMinutesMessage[] = "\"Every\" must be a whole number of minutes";

}  // namespace

TEST(ServiceValidation, ChecksInOrderWithTheirMessages) {
    using E = ServiceEdit;
    const struct {
        const char* name;
        ServiceEditTexts texts;
        Raised raised;
        std::string message;
        std::vector<ServiceEdit> shown;
    } cases[] = {
        {"complete", {"KVCOMM", "kvcomm", "HOST", "", "", "", "", ""}, Raised::Nothing, "", {}},
        {"all empty", {"", "", "", "15", "", "", "", ""}, Raised::FileError, "Job Code is required", {E::Code}},
        {"no program", {"C", "", "", "15", "", "", "", ""}, Raised::FileError, "Program is required", {E::Program}},
        {"no server", {"C", "p", "", "15", "", "", "", ""}, Raised::FileError, "Server Name is required", {E::ServerName}},
        {"blanks pass", {" ", " ", " ", "", "", "", "", ""}, Raised::Nothing, "", {}},
        {"day 0 no time", {"C", "p", "S", "0", "", "", "", ""}, Raised::Nothing, "", {}},
        {"day 15 no time", {"C", "p", "S", "15", "", "", "", ""}, Raised::VeltError, kScheduleMessage, {E::TimeOfDay1}},
        {"day 15 with time", {"C", "p", "S", "15", "", "08:00", "", ""}, Raised::Nothing, "", {}},
        {"sunday no time", {"C", "p", "S", "", "1", "", "", ""}, Raised::VeltError, kScheduleMessage, {E::TimeOfDay1}},
        {"weekday 0 no time", {"C", "p", "S", "", "0", "", "", ""}, Raised::Nothing, "", {}},
        {"time not checked", {"C", "p", "S", "", "246", "soon", "", ""}, Raised::Nothing, "", {}},
        {"blank day is set", {"C", "p", "S", " ", "", "", "", ""}, Raised::VeltError, kScheduleMessage, {E::TimeOfDay1}},
        {"numbers", {"C", "p", "S", " 31 ", "", "08:00", "120", "0015"}, Raised::Nothing, "", {}},
        {"seconds in letters", {"C", "p", "S", "", "", "", "ten", ""}, Raised::VeltError, kSecondsMessage, {E::RunInterval}},
        {"seconds negative", {"C", "p", "S", "", "", "", "-5", ""}, Raised::VeltError, kSecondsMessage, {E::RunInterval}},
        {"seconds before day", {"C", "p", "S", "x", "", "", "1.5", ""}, Raised::VeltError, kSecondsMessage, {E::RunInterval}},
        {"day in letters", {"C", "p", "S", "ab", "", "08:00", "", ""}, Raised::VeltError, kDayMessage, {E::DayOfMonth}},
        {"day 32", {"C", "p", "S", "32", "", "08:00", "", ""}, Raised::VeltError, kDayMessage, {E::DayOfMonth}},
        {"day of many digits", {"C", "p", "S", "0000000000000000000001", "", "08:00", "", ""}, Raised::VeltError, kDayMessage, {E::DayOfMonth}},
        {"day before schedule", {"C", "p", "S", "1x", "", "", "", ""}, Raised::VeltError, kDayMessage, {E::DayOfMonth}},
        {"minutes in letters", {"C", "p", "S", "", "", "", "", "5 m"}, Raised::VeltError, kMinutesMessage, {E::EveryMinutes}},
        {"required before numbers", {"", "p", "S", "x", "", "", "x", "x"}, Raised::FileError, "Job Code is required", {E::Code}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Validate(c.texts);
        EXPECT_EQ(o.raised, c.raised);
        EXPECT_EQ(o.message, c.message);
        EXPECT_EQ(o.shown, c.shown);
    }
}

TEST(ServiceValidation, PagesOfTheEdits) {
    EXPECT_EQ(PageOfServiceEdit(ServiceEdit::Code), "Main");
    EXPECT_EQ(PageOfServiceEdit(ServiceEdit::Program), "Main");
    EXPECT_EQ(PageOfServiceEdit(ServiceEdit::ServerName), "Main");
    EXPECT_EQ(PageOfServiceEdit(ServiceEdit::RunInterval), "Main");
    EXPECT_EQ(PageOfServiceEdit(ServiceEdit::DayOfMonth), "Schedule");
    EXPECT_EQ(PageOfServiceEdit(ServiceEdit::EveryMinutes), "Schedule");
    EXPECT_EQ(PageOfServiceEdit(ServiceEdit::TimeOfDay1), "Schedule");
}
