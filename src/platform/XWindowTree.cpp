#include "platform/XWindowTree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/XAtoms.h"
#include "util/MessagePump.h"

namespace kv {

namespace {

// What is watched on every window looked at: its own destruction and reparenting, windows made,
// reparented or destroyed inside it, and its properties (title, process, WM_STATE).
constexpr uint32_t kWatchMask =
    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;

// How deep below a root child its client is looked for.
constexpr int kDepth = 3;

// The text of a property reply (freed here); empty for none.
std::string Value(xcb_get_property_reply_t* reply) {
    std::string value;
    if (reply && reply->type != XCB_NONE) {
        value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<size_t>(xcb_get_property_value_length(reply)));
    }
    std::free(reply);
    return value;
}

bool Present(xcb_get_property_reply_t* reply) {
    const bool present = reply && reply->type != XCB_NONE;
    std::free(reply);
    return present;
}

}  // namespace

XWindowTree::XWindowTree(xcb_connection_t* connection)
    : connection_(connection),
      root_(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root),
      wmState_(InternAtom(connection, "WM_STATE")),
      netWmName_(InternAtom(connection, "_NET_WM_NAME")),
      netWmPid_(InternAtom(connection, "_NET_WM_PID")),
      utf8String_(InternAtom(connection, "UTF8_STRING")),
      netClientList_(InternAtom(connection, "_NET_CLIENT_LIST")) {
    // Watched from now on (done by the server before this returns), before the first look at the
    // root's children, so no change after it goes unseen.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    Sync();
}

const std::vector<TopLevelWindow>& XWindowTree::Windows() {
    Update();
    return windows_;
}

std::vector<TopLevelWindow> XWindowTree::Titled(const std::string& prefix) {
    Update();
    std::vector<TopLevelWindow> titled;
    for (const std::size_t position : index_.Starting(prefix)) titled.push_back(windows_[position]);
    return titled;
}

void XWindowTree::Hold(bool hold) {
    held_ = hold;
    looked_ = false;
}

void XWindowTree::Update() {
    if (looked_ && waitsAtLook_ == WaitsBegun()) return;
    looked_ = held_;
    waitsAtLook_ = WaitsBegun();
    Sync();
    if (stackChanged_) ReadStack();
    Resolve();
    if (listChanged_) ReadClients();
}

// One round trip: the server sends every event it made before answering, so once the answer is
// in, the queue holds every change made so far.
void XWindowTree::Sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
        Handle(event);
        std::free(event);
    }
}

void XWindowTree::Handle(const xcb_generic_event_t* event) {
    switch (event->response_type & 0x7f) {
    case XCB_CREATE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        if (e->parent == root_) formerTops_.insert(e->window);
        Changed(e->parent);
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (e->event != e->window) Changed(e->event);
        Forget(e->window);
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        // Reported to the old and the new parent.
        const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (e->event != e->window) Changed(e->event);
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        // A root child restacked (or moved): the order is read again.
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (e->event == root_) stackChanged_ = true;
        break;
    }
    case XCB_CIRCULATE_NOTIFY:
        if (reinterpret_cast<const xcb_circulate_notify_event_t*>(event)->event == root_) stackChanged_ = true;
        break;
    case XCB_MAP_NOTIFY: {
        // Mapping tells whether the window is override-redirect now.
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (const auto child = children_.find(e->window); e->event == root_ && child != children_.end()) {
            listChanged_ = listChanged_ || child->second.overrideRedirect != static_cast<bool>(e->override_redirect);
            child->second.overrideRedirect = e->override_redirect;
        }
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (e->atom == wmState_) {
            Unresolve(e->window);
        } else if (e->atom == netWmName_ || e->atom == XCB_ATOM_WM_NAME || e->atom == netWmPid_) {
            if (clients_.erase(e->window) > 0) listChanged_ = true;
        }
        break;
    }
    default:
        break;  // errors about windows that went meanwhile, and events of no interest here
    }
}

// Something inside `parent` changed: the root's children, or what a root child holds.
void XWindowTree::Changed(xcb_window_t parent) {
    if (parent == root_) {
        stackChanged_ = true;
    } else {
        Unresolve(parent);
    }
}

// The root child that holds a watched window is looked at again.
void XWindowTree::Unresolve(xcb_window_t window) {
    const auto owner = ownerOf_.find(window);
    if (owner == ownerOf_.end()) return;
    if (const auto child = children_.find(owner->second); child != children_.end() && child->second.resolved) {
        child->second.resolved = false;
        toResolve_.push_back(owner->second);
    }
}

void XWindowTree::Forget(xcb_window_t window) {
    if (const auto child = children_.find(window); child != children_.end()) {
        Unwatch(window, child->second);
        children_.erase(child);
        stackChanged_ = true;
    }
    ownerOf_.erase(window);
    formerTops_.erase(window);
    if (clients_.erase(window) > 0) listChanged_ = true;
}

void XWindowTree::ReadStack() {
    stackChanged_ = false;
    listChanged_ = true;
    stack_.clear();
    if (xcb_query_tree_reply_t* reply = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr)) {
        const xcb_window_t* list = xcb_query_tree_children(reply);
        stack_.assign(list, list + xcb_query_tree_children_length(reply));
        std::free(reply);
    }
    std::reverse(stack_.begin(), stack_.end());  // the server lists bottom first
    formerTops_.insert(stack_.begin(), stack_.end());
    std::unordered_map<xcb_window_t, TopChild> kept;
    for (xcb_window_t window : stack_) {
        if (auto child = children_.find(window); child != children_.end()) kept.emplace(window, std::move(child->second));
        children_.erase(window);
        if (kept.try_emplace(window).second) toResolve_.push_back(window);
    }
    for (auto& [window, child] : children_) Unwatch(window, child);  // no longer a root child
    children_ = std::move(kept);
}

// Finds the client in each root child not looked at since it changed: the child itself when it
// carries WM_STATE, else the first descendant (kDepth levels deep, depth first, topmost first)
// that does or that the window manager lists as its client (a frame's children need not all be
// read then). A window manager reparents a window into its frame before it gives it WM_STATE:
// meanwhile the client is the first descendant that was a root child before, so the window is
// not missing for that moment. All the children waiting are read together, a level at a time,
// each only as deep as its search needs: many new windows cost a few round trips in all, not a
// few for each.
void XWindowTree::Resolve() {
    std::vector<xcb_window_t> pending;
    for (xcb_window_t window : toResolve_) {
        const auto child = children_.find(window);
        if (child != children_.end() && !child->second.resolved &&
            std::find(pending.begin(), pending.end(), window) == pending.end()) {
            pending.push_back(window);
        }
    }
    toResolve_.clear();
    if (pending.empty()) return;
    listChanged_ = true;
    // The clients a window manager lists (none without one): found among a frame's children,
    // they spare reading every child of the frame.
    const xcb_get_property_cookie_t clientList =
        xcb_get_property(connection_, 0, root_, netClientList_, XCB_ATOM_WINDOW, 0, 1 << 16);
    std::vector<xcb_get_property_cookie_t> states;
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    for (xcb_window_t window : pending) {
        Unwatch(window, children_.at(window));
        Watch(window, window);
        states.push_back(xcb_get_property(connection_, 0, window, wmState_, XCB_ATOM_ANY, 0, 0));
        attributes.push_back(xcb_get_window_attributes(connection_, window));
    }
    std::unordered_map<xcb_window_t, Below> read;
    for (size_t i = 0; i < pending.size(); ++i) {
        TopChild& child = children_.at(pending[i]);
        child.hasState = read[pending[i]].hasState = Present(xcb_get_property_reply(connection_, states[i], nullptr));
        xcb_get_window_attributes_reply_t* attr = xcb_get_window_attributes_reply(connection_, attributes[i], nullptr);
        child.overrideRedirect = !attr || attr->override_redirect;  // gone meanwhile: nothing to find
        std::free(attr);
    }
    std::unordered_set<xcb_window_t> listed;
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, clientList, nullptr)) {
        if (reply->type == XCB_ATOM_WINDOW && reply->format == 32) {
            const auto* list = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
            listed.insert(list, list + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
    }
    for (;;) {
        std::vector<std::pair<xcb_window_t, xcb_window_t>> unread;  // (root child, window in it)
        for (xcb_window_t window : pending) {
            if (!read[window].hasState) Unread(read, window, window, kDepth, unread);
        }
        if (unread.empty()) break;
        ReadChildren(read, unread, listed);
    }
    for (xcb_window_t window : pending) {
        TopChild& child = children_.at(window);
        xcb_window_t formerTop = XCB_NONE;
        child.inner = child.hasState ? XCB_NONE : ClientIn(read, window, kDepth, formerTop);
        if (child.inner == XCB_NONE) child.inner = formerTop;
        child.resolved = true;
    }
}

// The windows the search below `window` reaches next whose children are not read yet: those
// passed depth first before the first window known to carry WM_STATE or listed as a client,
// where the search ends. True when it ends there.
bool XWindowTree::Unread(const std::unordered_map<xcb_window_t, Below>& read, xcb_window_t top, xcb_window_t window,
                         int depth, std::vector<std::pair<xcb_window_t, xcb_window_t>>& unread) const {
    const auto below = read.find(window);
    if (depth == 0 || below == read.end()) return false;
    if (!below->second.childrenRead) {
        unread.emplace_back(top, window);
        return false;
    }
    if (below->second.listed != XCB_NONE) return true;
    for (xcb_window_t child : below->second.children) {
        if (const auto state = read.find(child); state != read.end() && state->second.hasState) return true;
        if (Unread(read, top, child, depth - 1, unread)) return true;
    }
    return false;
}

// The children of each window, and whether each carries WM_STATE unless one of them is `listed`:
// two round trips for all.
void XWindowTree::ReadChildren(std::unordered_map<xcb_window_t, Below>& read,
                               const std::vector<std::pair<xcb_window_t, xcb_window_t>>& windows,
                               const std::unordered_set<xcb_window_t>& listed) {
    std::vector<xcb_query_tree_cookie_t> trees;
    for (const auto& [top, window] : windows) trees.push_back(xcb_query_tree(connection_, window));
    std::vector<xcb_window_t> children;
    std::vector<xcb_get_property_cookie_t> states;
    for (size_t i = 0; i < windows.size(); ++i) {
        const auto [top, window] = windows[i];
        Below& below = read[window];
        below.childrenRead = true;
        if (xcb_query_tree_reply_t* reply = xcb_query_tree_reply(connection_, trees[i], nullptr)) {
            const xcb_window_t* list = xcb_query_tree_children(reply);
            below.children.assign(list, list + xcb_query_tree_children_length(reply));
            std::free(reply);
        }
        std::reverse(below.children.begin(), below.children.end());
        const auto client = std::find_if(below.children.begin(), below.children.end(),
                                         [&](xcb_window_t child) { return listed.count(child) > 0; });
        if (client != below.children.end()) {
            below.listed = *client;
            Watch(top, *client);  // its going is reported to it and to its watched parent
            continue;
        }
        // Watched before it is read, so a later change inside the frame is reported.
        for (xcb_window_t child : below.children) {
            Watch(top, child);
            children.push_back(child);
            states.push_back(xcb_get_property(connection_, 0, child, wmState_, XCB_ATOM_ANY, 0, 0));
        }
    }
    for (size_t i = 0; i < children.size(); ++i) {
        read[children[i]].hasState = Present(xcb_get_property_reply(connection_, states[i], nullptr));
    }
}

// Depth first, topmost child first, through what Resolve read (`depth` levels: a window moved
// while it was read may be listed twice).
xcb_window_t XWindowTree::ClientIn(const std::unordered_map<xcb_window_t, Below>& read, xcb_window_t window, int depth,
                                   xcb_window_t& formerTop) const {
    const auto below = read.find(window);
    if (depth == 0 || below == read.end()) return XCB_NONE;
    if (below->second.listed != XCB_NONE) return below->second.listed;
    for (xcb_window_t child : below->second.children) {
        if (const auto state = read.find(child); state != read.end() && state->second.hasState) return child;
        if (formerTop == XCB_NONE && formerTops_.count(child) > 0) formerTop = child;
        if (xcb_window_t inner = ClientIn(read, child, depth - 1, formerTop); inner != XCB_NONE) return inner;
    }
    return XCB_NONE;
}

void XWindowTree::Watch(xcb_window_t top, xcb_window_t window) {
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &kWatchMask);
    ownerOf_[window] = top;
    children_.at(top).watched.push_back(window);
}

// Its windows stay selected (events about them are then of no interest); they no longer count
// as its own, unless another root child has taken them meanwhile.
void XWindowTree::Unwatch(xcb_window_t top, TopChild& child) {
    for (xcb_window_t window : child.watched) {
        if (const auto owner = ownerOf_.find(window); owner != ownerOf_.end() && owner->second == top) ownerOf_.erase(owner);
    }
    child.watched.clear();
}

// The title and process of each client, read once and again only after its property changed.
void XWindowTree::ReadClients() {
    listChanged_ = false;
    std::vector<xcb_window_t> clients;
    for (xcb_window_t window : stack_) {
        const TopChild& child = children_.at(window);
        if (child.hasState) {
            clients.push_back(window);
        } else if (child.inner != XCB_NONE) {
            clients.push_back(child.inner);
        } else if (!child.overrideRedirect) {
            clients.push_back(window);  // no window manager: the window itself, when titled
        }
    }
    // Only the clients listed now are kept.
    std::unordered_map<xcb_window_t, Client> kept;
    std::vector<xcb_window_t> unread;
    std::vector<xcb_get_property_cookie_t> netNames, names, pids;
    for (xcb_window_t client : clients) {
        if (const auto known = clients_.find(client); known != clients_.end()) {
            kept.emplace(client, std::move(known->second));
            continue;
        }
        unread.push_back(client);
        netNames.push_back(xcb_get_property(connection_, 0, client, netWmName_, utf8String_, 0, 1024));
        names.push_back(xcb_get_property(connection_, 0, client, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 1024));
        pids.push_back(xcb_get_property(connection_, 0, client, netWmPid_, XCB_ATOM_CARDINAL, 0, 1));
    }
    for (size_t i = 0; i < unread.size(); ++i) {
        Client& client = kept[unread[i]];
        client.title = Value(xcb_get_property_reply(connection_, netNames[i], nullptr));
        std::string plain = Value(xcb_get_property_reply(connection_, names[i], nullptr));
        const std::string pidValue = Value(xcb_get_property_reply(connection_, pids[i], nullptr));
        if (client.title.empty()) client.title = std::move(plain);
        std::uint32_t pid = 0;
        if (pidValue.size() == sizeof pid) std::memcpy(&pid, pidValue.data(), sizeof pid);
        client.pid = static_cast<pid_t>(pid);
    }
    clients_ = std::move(kept);
    windows_.clear();
    for (xcb_window_t window : clients) {
        const Client& client = clients_.at(window);
        if (!client.title.empty()) windows_.push_back({window, client.title, client.pid});
    }
    index_.Rebuild(windows_);
}

}  // namespace kv
