/*
 * Picks a service row's glyph by fixed precedence: a scheduled mode wins, then an unloaded service
 * (warning only when crashed), then non-servers, unresponsive servers and stopped ones.
 */
#include "controller/Glyphs.h"

#include "data/ServiceRecord.h"

namespace kv {

ServiceGlyph GlyphFor(const std::string& modeText, const std::string& statusText, bool notServer, bool loaded,
                      bool responding) {
    using namespace ServiceRecord;
    if (ModeForGlyph(modeText) == Mode::Scheduled) return glyphClock;
    const Status status = ParseStatus(statusText);
    if (!loaded) return status == Status::Crashed ? glyphWarning : glyphRed;
    if (notServer) return glyphGreen;
    if (!responding) return glyphWarning;
    return status == Status::Stopped ? glyphPause : glyphGreen;
}

}  // namespace kv
