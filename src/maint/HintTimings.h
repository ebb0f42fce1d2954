#pragma once
// The hint timings of the maintenance windows, set on the application: hints appear 30 ms
// after the mouse rests on a control and stay 15000 ms.
namespace kv {
void ApplyHintTimings();
}  // namespace kv
