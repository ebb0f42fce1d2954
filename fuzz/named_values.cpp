// Named value lists under any sequence of operations behave as a map keyed by the upper-cased name:
// one entry per name, the name as first given, the last value assigned, sorted lists in name order
// and unsorted ones in the order of first assignment.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "util/STDynArray.h"
#include "util/StrUtil.h"

using namespace kv;

namespace {

// Picks one of five value kinds from the input: empty (monostate), a string of up to 16
// characters, a long long, a double or a bool, so the model is checked against every alternative
// DynValue holds here.
DynValue ConsumeValue(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0: return std::monostate{};
        case 1: return in.ConsumeRandomLengthString(16);
        case 2: return in.ConsumeIntegral<long long>();
        case 3: return in.ConsumeFloatingPoint<double>();
        default: return in.ConsumeBool();
    }
}

// The model's record of one name: its spelling at first assignment and its latest value.
struct Entry {
    std::string name;
    DynValue value;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // Chosen once per run, this flag fixes the list's ordering and so decides which order the
    // final check expects.
    const bool unsorted = in.ConsumeBool();
    STDynArray list(unsorted);
    std::map<std::string, Entry> byName;  // the model, keyed by upper-cased name
    std::vector<std::string> firstAssigned;
    // Each pass reads one operation selector and then its operands; the run ends when the input is
    // used up.
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 3)) {
            case 0: {
                const std::string name = in.ConsumeRandomLengthString(8);
                const DynValue value = ConsumeValue(in);
                list.Assign(name, value);
                // try_emplace leaves an existing entry alone, so assigning "abc" and then "ABC"
                // keeps the name "abc" and only the value is replaced on the next line.
                const auto [at, added] = byName.try_emplace(UpperCase(name), Entry{name, value});
                if (added) firstAssigned.push_back(UpperCase(name));
                else at->second.value = value;
                break;
            }
            case 1: {
                // The range reaches past both ends of the accepted 1 to 10. Either the call
                // succeeds and the rate must lie inside, or it throws and the rate must lie
                // outside.
                const double rate = in.ConsumeFloatingPointInRange(0.0, 12.0);
                try {
                    list.SetGrowthRate(rate);
                    fuzz::Require(rate >= 1 && rate <= 10, "a growth rate outside 1 to 10 is refused");
                } catch (const ESTDynArrayError&) {
                    fuzz::Require(rate < 1 || rate > 10, "a growth rate within 1 to 10 is taken");
                }
                break;
            }
            case 2:
                // The model resets with the list, first-assignment order included, so a name
                // assigned after a Clear counts as new and goes to the end of that order.
                list.Clear();
                byName.clear();
                firstAssigned.clear();
                break;
            default: {
                const std::string name = in.ConsumeRandomLengthString(8);
                const auto found = byName.find(UpperCase(name));
                // A name never assigned and a name whose value is monostate both read as an empty
                // string. Find, on the next check, still reports the second one as present.
                const bool present = found != byName.end() && !std::holds_alternative<std::monostate>(found->second.value);
                fuzz::Require(list.Value(name) == (present ? found->second.value : DynValue(std::string())),
                              "the value of a name is the last one assigned");
                size_t position = 0;
                fuzz::Require(list.Find(name, position) == (found != byName.end()), "a name is found when assigned");
                break;
            }
        }
        // Both checks run after every operation, not only at the end.
        fuzz::Require(list.Count() == byName.size(), "one entry per name");
        fuzz::Require(list.Capacity() >= list.Count(), "the capacity holds every entry");
    }
    // Unsorted lists are expected in first-assignment order; sorted ones in std::map order, which
    // is the byte order of the upper-cased names.
    std::vector<std::string> order = firstAssigned;
    if (!unsorted) {
        order.clear();
        for (const auto& [key, entry] : byName) order.push_back(key);
    }
    for (size_t i = 0; i < order.size(); ++i) {
        const Entry& expected = byName.at(order[i]);
        fuzz::Require(list.Name(i) == expected.name, "entry " + std::to_string(i) + " is " + expected.name);
        fuzz::Require(list.Value(i) == expected.value, "entry " + std::to_string(i) + " holds its last value");
        // The text conversion runs on every held value; only that it completes is checked.
        DynValueText(list.Value(i));
    }
    // After the count check, order.size() equals Count(), so this index is one past the last
    // entry. Name must throw ESTDynArrayError; reaching the Require fails the run.
    try {
        list.Name(order.size());
        fuzz::Require(false, "an index past the end is refused");
    } catch (const ESTDynArrayError&) {
    }
    return 0;
}
