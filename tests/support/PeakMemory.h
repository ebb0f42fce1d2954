#pragma once
// What a piece of work adds to this process's resident memory at its peak: the kernel's
// high-water mark is reset to the current size when the measure starts (/proc/self/clear_refs)
// and read when it ends.
#include <cstddef>
#include <fstream>
#include <string>

namespace kv::test {

// AddressSanitizer keeps freed memory resident in its quarantine: there the peak says nothing
// about what a reader holds, and bounds on it are not checked.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPeakMemoryMeasured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kPeakMemoryMeasured = false;
#else
inline constexpr bool kPeakMemoryMeasured = true;
#endif
#else
inline constexpr bool kPeakMemoryMeasured = true;
#endif

class PeakMemoryGrowth {
public:
    PeakMemoryGrowth() {
        std::ofstream("/proc/self/clear_refs") << "5";
        base_ = StatusKiB("VmRSS:");
    }
    // Bytes the peak rose above the resident size at the start.
    std::size_t Bytes() const {
        const std::size_t peak = StatusKiB("VmHWM:");
        return peak > base_ ? (peak - base_) * 1024 : 0;
    }
    // Whether the peak rose less than `bound` bytes (always, where it cannot be measured).
    bool Below(std::size_t bound) const { return !kPeakMemoryMeasured || Bytes() < bound; }

private:
    static std::size_t StatusKiB(const std::string& key) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind(key, 0) == 0) return std::stoul(line.substr(key.size()));
        }
        return 0;
    }
    std::size_t base_ = 0;
};

}  // namespace kv::test
