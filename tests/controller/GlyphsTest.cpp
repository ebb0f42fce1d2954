/*
 * Checks GlyphFor against a table of cases, each row giving a mode, a status text, the three flags
 * notServer, loaded and responding, and the glyph expected. The rows expect the same glyph
 * whatever the letter case of mode or status.
 */
#include "controller/Glyphs.h"

#include <gtest/gtest.h>

using namespace kv;

TEST(Glyphs, RowsAndTheirImages) {
    struct Row {
        const char* mode;
        const char* status;
        bool notServer, loaded, responding;
        ServiceGlyph glyph;
    };
    const Row rows[] = {
        {"SCHEDULED", "Crashed!", false, false, false, glyphClock},
        {"scheduled", "", true, true, true, glyphClock},
        {"AUTOMATIC", "Stopped", false, true, true, glyphPause},
        {"AUTOMATIC", "Idle", false, true, true, glyphGreen},
        {"AUTOMATIC", "Idle", false, true, false, glyphWarning},
        {"MANUAL", "Running", true, true, false, glyphGreen},
        {"MANUAL", "Running", true, true, true, glyphGreen},
        {"MANUAL", "Closed", true, false, false, glyphRed},
        {"MANUAL", "Crashed!", true, false, false, glyphWarning},
        {"AUTOMATIC", "crashed!", false, false, true, glyphWarning},
        {"AUTOMATIC", "", false, false, false, glyphRed},
    };
    // Each failure prints the row's mode, status and the three flags as digits, such as "MANUAL
    // Running 110", so the failing row can be found.
    for (const Row& r : rows) {
        EXPECT_EQ(GlyphFor(r.mode, r.status, r.notServer, r.loaded, r.responding), r.glyph)
            << r.mode << " " << r.status << " " << r.notServer << r.loaded << r.responding;
    }
}
