#pragma once
// Which state glyph a service row shows (0 clock, 1 green disc, 2 red square, 3 warning
// triangle, 4 pause sign; -1 none). A pure rule, so it is tested without a window.
#include <string>

namespace kv {

enum ServiceGlyph { glyphNone = -1, glyphClock = 0, glyphGreen = 1, glyphRed = 2, glyphWarning = 3, glyphPause = 4 };

// `mode` and `status` as stored (compared upper-cased); null booleans count as false.
ServiceGlyph GlyphFor(const std::string& mode, const std::string& status, bool notServer, bool loaded, bool responding);

}  // namespace kv
