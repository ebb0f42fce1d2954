/*
 * Stores Entry records in a vector that Find searches either linearly with SameText or, when
 * sorted, by binary search with CompareNames. Assign uses the position Find reports both to
 * overwrite and to insert, which is what keeps a sorted array in order. capacity_ is a separate
 * count of reserved slots that Grow raises by growthRate_ and Clear resets to 10.
 */
#include "util/STDynArray.h"

#include <algorithm>
#include <cmath>

#include "util/StrUtil.h"

namespace kv {

namespace {
constexpr size_t kInitialCapacity = 10;

// Upper-casing both sides makes the order agree with SameText for ASCII names.
int CompareNames(const std::string& a, const std::string& b) { return UpperCase(a).compare(UpperCase(b)); }
}  // namespace

std::string DynValueText(const DynValue& value) {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(long long n) const { return std::to_string(n); }
        // 255 asks for the shortest form, so 2.5 gives "2.5" and 3.0 gives "3".
        std::string operator()(double x) const { return FloatToText(255, x); }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
    };
    return std::visit(Visitor{}, value);
}

STDynArray::STDynArray(bool unsorted) : unsorted_(unsorted) { entries_.reserve(capacity_); }

void STDynArray::Clear() {
    entries_.clear();
    entries_.shrink_to_fit();
    capacity_ = kInitialCapacity;
    entries_.reserve(capacity_);
}

void STDynArray::SetGrowthRate(double rate) {
    if (rate < 1 || rate > 10) throw ESTDynArrayError("AllocGrowthRate must be between 1 and 10");
    growthRate_ = rate;
}

bool STDynArray::Find(const std::string& name, size_t& position) const {
    if (unsorted_) {
        // When the name is not found, the loop leaves position at the count, so Assign appends.
        for (position = 0; position < entries_.size(); ++position) {
            if (SameText(entries_[position].name, name)) return true;
        }
        return false;
    }
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                                     [](const Entry& e, const std::string& n) { return CompareNames(e.name, n) < 0; });
    position = static_cast<size_t>(it - entries_.begin());
    return it != entries_.end() && CompareNames(it->name, name) == 0;
}

void STDynArray::Grow() {
    const size_t count = entries_.size();
    // With 10 entries and rate 2 the capacity becomes 20; with rate 1 the rounding gives 10, so
    // count + 1 makes it 11.
    capacity_ = std::max(static_cast<size_t>(std::lround(static_cast<double>(count) * growthRate_)), count + 1);
    entries_.reserve(capacity_);
}

void STDynArray::Assign(const std::string& name, const DynValue& value) {
    size_t position = 0;
    if (Find(name, position)) {
        entries_[position].value = value;
        return;
    }
    if (entries_.size() >= capacity_) Grow();
    entries_.insert(entries_.begin() + static_cast<long>(position), Entry{name, value});
}

DynValue STDynArray::Value(const std::string& name) const {
    size_t position = 0;
    // An empty entry reads like a missing one, as an empty text; Value(i) returns the variant as
    // stored.
    if (!Find(name, position) || std::holds_alternative<std::monostate>(entries_[position].value)) {
        return std::string();
    }
    return entries_[position].value;
}

const std::string& STDynArray::Name(size_t i) const {
    if (i >= entries_.size()) throw ESTDynArrayError("Index is out of range");
    return entries_[i].name;
}

const DynValue& STDynArray::Value(size_t i) const {
    if (i >= entries_.size()) throw ESTDynArrayError("Index is out of range");
    return entries_[i].value;
}

}  // namespace kv
