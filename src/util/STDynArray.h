#pragma once
// A list of named values looked up by name without regard to case; a name occurs at most once.
// Kept sorted by name (binary search) or, when made unsorted, in insertion order.
#include <string>
#include <variant>
#include <vector>

#include "util/Exceptions.h"

namespace kv {

class ESTDynArrayError : public Exception {
public:
    using Exception::Exception;
};

// Empty, text, whole number, real number or logical.
using DynValue = std::variant<std::monostate, std::string, long long, double, bool>;

// The value as text: "" for empty, "True"/"False" for logicals.
std::string DynValueText(const DynValue& value);

class STDynArray {
public:
    explicit STDynArray(bool unsorted = false);

    void Clear();
    // Growth rate of the capacity when full, 1 to 10 (2.0 unless set).
    void SetGrowthRate(double rate);
    // Replaces the value of an existing name; otherwise adds the name.
    void Assign(const std::string& name, const DynValue& value);
    // True with the entry's position when found; otherwise false with the position where it
    // would be inserted (sorted) or the count (unsorted).
    bool Find(const std::string& name, size_t& position) const;
    // The value of `name`; an empty text when absent or empty.
    DynValue Value(const std::string& name) const;
    size_t Count() const { return entries_.size(); }
    size_t Capacity() const { return capacity_; }
    // Raise ESTDynArrayError "Index is out of range" outside 0 .. Count()-1.
    const std::string& Name(size_t i) const;
    const DynValue& Value(size_t i) const;

private:
    struct Entry {
        std::string name;
        DynValue value;
    };
    void Grow();

    std::vector<Entry> entries_;
    bool unsorted_;
    double growthRate_ = 2.0;
    size_t capacity_ = 10;
};

}  // namespace kv
