#pragma once
// What a long-running program gives back once it has started.

namespace kv {

// Gives the system back the pages of the program's files (its code, its libraries' code and
// read-only data) that are in memory now; a page used again comes back on its next touch.
// Starting touches a great many pages it never needs again: every library's symbol tables and
// relocations, the code that builds the windows and reads the settings. Nothing is lost: the
// pages are read from their files again. Returns how many mappings were given back (0 where the
// kernel cannot, before Linux 5.4).
int GiveBackStartupPages();

}  // namespace kv
