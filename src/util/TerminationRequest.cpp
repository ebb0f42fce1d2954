/*
 * A single sig_atomic_t flag that a signal handler sets, waiting loops poll, and tests reset.
 */
#include "util/TerminationRequest.h"

#include <csignal>

namespace kv {

namespace {
volatile std::sig_atomic_t requested = 0;
}  // namespace

void RequestTermination() { requested = 1; }

bool TerminationRequested() { return requested != 0; }

void ClearTerminationRequest() { requested = 0; }

}  // namespace kv
