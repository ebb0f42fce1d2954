/*
 * Maps stored MODE and STATUS texts to enums. ModeForGlyph trims and upper-cases the text, then
 * applies the exact-match rules of ModeForSupervision.
 */
#include "data/ServiceRecord.h"

#include "util/StrUtil.h"

namespace kv::ServiceRecord {

Mode ModeForSupervision(const std::string& stored) {
    if (stored == kModeManual) return Mode::Manual;
    if (stored == kModeAutomatic) return Mode::Automatic;
    if (stored == kModeScheduled) return Mode::Scheduled;
    return Mode::Other;
}

Mode ModeForGlyph(const std::string& stored) { return ModeForSupervision(UpperCase(Trim(stored))); }

Status ParseStatus(const std::string& stored) {
    const std::string status = UpperCase(Trim(stored));
    if (status == "CLOSED") return Status::Closed;
    if (status == "CRASHED!") return Status::Crashed;
    if (status == "STOPPED") return Status::Stopped;
    if (status == "IDLE") return Status::Idle;
    // Tested after the named texts: an all-blank value trims to empty and reads as Blank, and any
    // other unlisted text reads as Other.
    if (status.empty()) return Status::Blank;
    return Status::Other;
}

}  // namespace kv::ServiceRecord
