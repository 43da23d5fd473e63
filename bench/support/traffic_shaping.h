// A line's speed as tc's token bucket filter (tbf) sets it on the sending
// side of an interface: what leaves it goes out at most at the rate, the
// excess waits in a queue and is dropped when the queue is full, as in a
// home router or a server's uplink.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// tc's arguments that cap what leaves `interface` at bytesPerSecond (above 0).
// The bucket holds 10 ms of the rate (at least 16 KiB, so a whole frame
// always fits); the queue holds 100 ms of it (at least 64 KiB, so a slow
// upload does not drop every burst of a few peers).
std::vector<std::string> TokenBucketArguments(const std::string& interface, int64_t bytesPerSecond);

// Caps what leaves an interface of this namespace, or of the namespace of
// process `inside`; a rate of 0 lifts the cap set before.
void LimitEgress(const std::string& interface, int64_t bytesPerSecond);
void LimitEgressIn(pid_t inside, const std::string& interface, int64_t bytesPerSecond);

}  // namespace bench
