#pragma once
// Interning X atoms by name, for the modules that talk to the X server.
#include <xcb/xcb.h>

namespace kv {

// The atom of `name` (made when missing); XCB_NONE when the server does not answer.
xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name);

}  // namespace kv
