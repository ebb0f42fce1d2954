/*
 * Resolves an atom name through one blocking intern request and its reply; the reply is freed
 * here, and a null reply yields XCB_NONE.
 */
#include "platform/XAtoms.h"

#include <cstdlib>
#include <cstring>

namespace kv {

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

}  // namespace kv
