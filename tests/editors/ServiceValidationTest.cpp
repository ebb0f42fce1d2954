// The checks of a service record before it is saved.
#include "editors/ServiceValidation.h"

#include <gtest/gtest.h>

#include "util/Exceptions.h"

using namespace kv;

namespace {

// Tells the required-field failures (EFileError) apart from the format and schedule failures
// (EVeltError).
enum class Raised { Nothing, FileError, VeltError };

struct Outcome {
    Raised raised = Raised::Nothing;
    std::string message;
    std::vector<ServiceEdit> shown;
};

// Runs the checks and records each edit the validator asks to show. It catches only the two
// expected exception types, so any other exception fails the test.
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

// Messages have no final period. The editor test expects each with "." appended, as the error box
// shows it.
const char kScheduleMessage[] = "If \"Day of Month\" or \"Days of Week\" is specified, please enter the \"Time of Day\"";
const char kSecondsMessage[] = "\"Run Interval (seconds)\" must be a whole number of seconds";
const char kDayMessage[] = "\"Day of Month\" must be a day from 1 to 31, or 0 for none";
const char kMinutesMessage[] = "\"Every\" must be a whole number of minutes";
const char kDaysMessage[] = "\"Days of the Week\" must be digits from 1 (Sun) to 7 (Sat), or 0 for none";
std::string TimeMessage(int which) {
    return "\"Time of Day " + std::to_string(which) + "\" must be a time HH:MM on the 24-hour clock";
}

}  // namespace

// Texts in order are: code, program, server name, day of month, days of week, time 1, run seconds,
// every minutes, and times 2 to 4. The cases show the order of the checks: required fields first,
// then seconds, day of month, days of week, times and the schedule rule. A single space counts as
// given, and surrounding spaces are ignored in numbers and times. A day or weekday of 0 means
// none.
TEST(ServiceValidation, ChecksInOrderWithTheirMessages) {
    using E = ServiceEdit;
    // The texts in the order of ServiceEditTexts; those left out are empty.
    const struct {
        const char* name;
        std::vector<std::string> texts;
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
        {"time not a time", {"C", "p", "S", "", "246", "soon", "", ""}, Raised::VeltError, TimeMessage(1), {E::TimeOfDay1}},
        {"time 25:99", {"C", "p", "S", "", "", "25:99", "", ""}, Raised::VeltError, TimeMessage(1), {E::TimeOfDay1}},
        {"time 24:00", {"C", "p", "S", "", "", "24:00", "", ""}, Raised::VeltError, TimeMessage(1), {E::TimeOfDay1}},
        {"time of one-digit hour", {"C", "p", "S", "", "", "8:00", "", ""}, Raised::VeltError, TimeMessage(1), {E::TimeOfDay1}},
        {"times at the day's edges", {"C", "p", "S", "", "", " 00:00 ", "", "", "23:59", "12:30", ""}, Raised::Nothing, "", {}},
        {"time 2", {"C", "p", "S", "", "", "08:00", "", "", "08:60"}, Raised::VeltError, TimeMessage(2), {E::TimeOfDay2}},
        {"time 4", {"C", "p", "S", "", "", "", "", "", "", "", "noon"}, Raised::VeltError, TimeMessage(4), {E::TimeOfDay4}},
        {"days in letters", {"C", "p", "S", "", "XYZ", "08:00", "", ""}, Raised::VeltError, kDaysMessage, {E::DaysOfWeek}},
        {"day 8", {"C", "p", "S", "", "28", "08:00", "", ""}, Raised::VeltError, kDaysMessage, {E::DaysOfWeek}},
        {"every day", {"C", "p", "S", "", " 1234567 ", "08:00", "", ""}, Raised::Nothing, "", {}},
        {"days before times", {"C", "p", "S", "", "9", "soon", "", ""}, Raised::VeltError, kDaysMessage, {E::DaysOfWeek}},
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
    // Each case expects exactly one shown edit on failure and none on success.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> t = c.texts;
        // Pads the omitted trailing texts with empty strings up to the eleven fields.
        t.resize(11);
        const Outcome o = Validate({t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10]});
        EXPECT_EQ(o.raised, c.raised);
        EXPECT_EQ(o.message, c.message);
        EXPECT_EQ(o.shown, c.shown);
    }
}

// Required fields and the run interval are on Main, and the scheduling edits are on Schedule. This
// matches the pages in ServiceFieldsTest and in the editor test.
TEST(ServiceValidation, PagesOfTheEdits) {
    EXPECT_EQ(PageOfServiceEdit(ServiceEdit::Code), "Main");
    EXPECT_EQ(PageOfServiceEdit(ServiceEdit::Program), "Main");
    EXPECT_EQ(PageOfServiceEdit(ServiceEdit::ServerName), "Main");
    EXPECT_EQ(PageOfServiceEdit(ServiceEdit::RunInterval), "Main");
    EXPECT_EQ(PageOfServiceEdit(ServiceEdit::DayOfMonth), "Schedule");
    EXPECT_EQ(PageOfServiceEdit(ServiceEdit::EveryMinutes), "Schedule");
    EXPECT_EQ(PageOfServiceEdit(ServiceEdit::TimeOfDay1), "Schedule");
    EXPECT_EQ(PageOfServiceEdit(ServiceEdit::TimeOfDay4), "Schedule");
    EXPECT_EQ(PageOfServiceEdit(ServiceEdit::DaysOfWeek), "Schedule");
}
