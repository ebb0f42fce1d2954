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
        {"complete", {"KVCOMM", "kvcomm", "HOST", "", "", ""}, Raised::Nothing, "", {}},
        {"all empty", {"", "", "", "15", "", ""}, Raised::FileError, "Job Code is required", {E::Code}},
        {"no program", {"C", "", "", "15", "", ""}, Raised::FileError, "Program is required", {E::Program}},
        {"no server", {"C", "p", "", "15", "", ""}, Raised::FileError, "Server Name is required", {E::ServerName}},
        {"blanks pass", {" ", " ", " ", "", "", ""}, Raised::Nothing, "", {}},
        {"day 0 no time", {"C", "p", "S", "0", "", ""}, Raised::Nothing, "", {}},
        {"day 15 no time", {"C", "p", "S", "15", "", ""}, Raised::VeltError, kScheduleMessage, {E::TimeOfDay1}},
        {"day 15 with time", {"C", "p", "S", "15", "", "08:00"}, Raised::Nothing, "", {}},
        {"sunday no time", {"C", "p", "S", "", "1", ""}, Raised::VeltError, kScheduleMessage, {E::TimeOfDay1}},
        {"weekday 0 no time", {"C", "p", "S", "", "0", ""}, Raised::Nothing, "", {}},
        {"time not checked", {"C", "p", "S", "", "246", "soon"}, Raised::Nothing, "", {}},
        {"blank day is set", {"C", "p", "S", " ", "", ""}, Raised::VeltError, kScheduleMessage, {E::TimeOfDay1}},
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
    EXPECT_EQ(PageOfServiceEdit(ServiceEdit::TimeOfDay1), "Schedule");
}
