// Faults a test can make the layer show, named in the environment of a build
// with the test hooks (config/test_hooks.h): the failures of Windows that a
// test cannot otherwise bring about.
#pragma once

namespace layer {

// "1": SetTimer refuses every thread timer (no window), as Windows does when
// it is out of timers; window timers still work.
inline constexpr char kFailThreadTimersVariable[] = "WIN32_LAYER_FAIL_THREAD_TIMERS";

}  // namespace layer
