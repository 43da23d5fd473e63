// The clock the layer's timers run on: the steady clock, plus whatever a test
// has fast-forwarded it by.
#pragma once

#include <chrono>

namespace layer {

std::chrono::steady_clock::time_point Now();

// Moves the timers' clock ahead and wakes every waiting message queue, so a
// timer that is now due fires at once. Never moves it back.
void FastForward(std::chrono::milliseconds by);

// The offset FastForward has added so far: a deadline on the layer's clock
// minus this is the same deadline on the steady clock.
std::chrono::steady_clock::duration FastForwardOffset();

}  // namespace layer
