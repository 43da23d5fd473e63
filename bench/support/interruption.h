// Ctrl-C or SIGTERM ends a benchmark early, but through its destructors: every
// process it started is ended by pid and every interface it made is removed.
#pragma once

#include <chrono>

namespace bench {

// From now on SIGINT and SIGTERM only set the flag that Interrupted() reads.
void StopOnSignals();
bool Interrupted();

// Sleeps until then, unless an interruption comes first; false when it came.
bool PauseUntil(std::chrono::steady_clock::time_point until);
inline bool Pause(std::chrono::milliseconds time) { return PauseUntil(std::chrono::steady_clock::now() + time); }

}  // namespace bench
