// Date text on any input: conversions give a valid date text or raise a conversion error, a date
// they give is taken again as it stands, and the date-part readers take any text without fault.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "FuzzCheck.h"
#include "util/DateText.h"
#include "util/Exceptions.h"
#include "util/StrUtil.h"

using namespace kv;

namespace {

// One layout is picked per input from the first fuzzed bytes.
const char* const kLayouts[] = {"M/D/Y", "M/D/YY", "M/D/YYYY", "MM/DD/YY", "MM/DD/YYYY", "MMDDYY", "MMDDYYYY",
                                "YYMMDD", "YYYYMMDD", "YYMM", "MMYY", "MMDD", "MMM DD, YYYY", "YYYY-MM-DD", "m/d/yy"};

// "MM/DD/YYYY" with digits only.
bool IsDateText(const std::string& s) {
    // For "02/29/2020", the checks are length 10, slashes at 2 and 5, then the digit check on
    // "02292020".
    if (s.size() != 10 || s[2] != '/' || s[5] != '/') return false;
    return IsAllDigits(s.substr(0, 2) + s.substr(3, 2) + s.substr(6, 4));
}

// Only EConvertError is swallowed; any other exception escapes, and libFuzzer records it as a
// finding.
template <typename F>
void Converts(F&& convert) {
    try {
        convert();
    } catch (const EConvertError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string layout = kLayouts[in.ConsumeIntegralInRange<size_t>(0, std::size(kLayouts) - 1)];
    const std::string text = in.ConsumeRandomLengthString(40);
    const std::string other = in.ConsumeRemainingBytesAsString();

    try {
        const std::string date = NormalizeDate(text, layout);
        // An empty result is accepted without further checks.
        if (!date.empty()) {
            fuzz::Require(IsDateText(date), "a normalized date is MM/DD/YYYY: " + date);
            fuzz::Require(NormalizeDate(date, "MM/DD/YYYY") == date, "a normalized date is taken as it stands: " + date);
            const int weekday = DayOfWeekOf(date);
            fuzz::Require(weekday >= 1 && weekday <= 7, "a weekday is 1 to 7");
            // The month comes from the first two characters; "02/29/2020" must come back from
            // DateFromParts(2020, 2, 29).
            fuzz::Require(DateFromParts(YearOfDate(date), std::stoi(date.substr(0, 2)), DayOfMonthOf(date)) == date,
                          "a date's parts make the date again: " + date);
        }
    } catch (const EConvertError&) {
    }
    // These results are discarded, and this call and the others outside Converts are not wrapped,
    // so any exception they throw ends the run as a finding.
    NormalizeTime(text);
    Converts([&] { DateToMMDDYY(text); });
    Converts([&] { DateToYYMMDD(text); });
    Converts([&] { DateToYYYYMMDD(text); });
    Converts([&] { DayOfMonthText(text); });
    TimeToHHMMSS(text);
    IsBlankDate(text);
    DayOfMonthOf(text);
    YearOfDate(text);
    Converts([&] { DayOfWeekOf(text); });
    Converts([&] {
        const LocalTime t = StrToDateTime(text);
        // A parsed date-time, formatted and parsed again, must equal itself.
        fuzz::Require(StrToDateTime(FormatDate(t) + " " + FormatTime(t)) == t, "a date-time reads back: " + text);
    });
    // other, the rest of the input, is the second operand.
    Converts([&] { MinutesFromTo(text, other); });
    Converts([&] { HoursFromTo(text, other, other, text); });
    return 0;
}
