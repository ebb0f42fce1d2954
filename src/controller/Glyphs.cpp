#include "controller/Glyphs.h"

#include "util/StrUtil.h"

namespace kv {

ServiceGlyph GlyphFor(const std::string& modeText, const std::string& statusText, bool notServer, bool loaded,
                      bool responding) {
    const std::string mode = UpperCase(Trim(modeText));
    const std::string status = UpperCase(Trim(statusText));
    if (mode == "SCHEDULED") return glyphClock;
    ServiceGlyph glyph = glyphNone;
    if (!notServer) {
        if (loaded && responding) glyph = status == "STOPPED" ? glyphPause : glyphGreen;
        if (loaded && !responding) glyph = glyphWarning;
    } else if (loaded) {
        glyph = glyphGreen;
    }
    if (!loaded) glyph = status == "CRASHED!" ? glyphWarning : glyphRed;
    return glyph;
}

}  // namespace kv
