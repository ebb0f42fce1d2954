#include "data/Engine.h"

#include <atomic>

namespace kv {

namespace {
// Every engine chosen stays alive: tables made before a new choice still refer to theirs.
struct Chosen {
    std::vector<std::unique_ptr<Engine>> all;
    Engine* current = nullptr;
};
Chosen& State() {
    static Chosen chosen;
    return chosen;
}
}  // namespace

std::uint64_t EngineTable::NextChangeStamp() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

Engine& TableEngine() { return State().current ? *State().current : EmbeddedEngine(); }

void SetTableEngine(std::unique_ptr<Engine> engine) {
    State().current = engine.get();
    if (engine) State().all.push_back(std::move(engine));
}

}  // namespace kv
