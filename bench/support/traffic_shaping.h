// A line's speed as tc's token bucket filter (tbf) sets it: what passes goes
// on at most at the rate, the excess waits in a queue and is dropped when the
// queue is full, as in a home router or a provider's link. Every cap sits on
// a hop the packets are forwarded through, never in the sending program's
// own queue: a TCP sender whose own queue drops reacts unlike one whose
// packets are lost on the way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// tc's arguments that cap what leaves `interface` at bytesPerSecond (above 0).
// The bucket holds 10 ms of the rate (at least 16 KiB, so a whole frame
// always fits); the queue holds 100 ms of it (at least 64 KiB, so a slow
// upload does not drop every burst of a few peers).
std::vector<std::string> TokenBucketArguments(const std::string& interface, int64_t bytesPerSecond);

// Caps what this namespace forwards out of `interface` (a bridge port) at
// bytesPerSecond.
void LimitEgress(const std::string& interface, int64_t bytesPerSecond);

// Caps what arrives on `interface` (a bridge port, from whatever is behind
// it) at bytesPerSecond: its ingress goes through a new ifb device named
// `ifb`, whose queue holds the bucket. Returns when the cap is in place.
void LimitIngress(const std::string& interface, const std::string& ifb, int64_t bytesPerSecond);
// Lifts that cap: removes the ifb (and with it the redirect's target).
void LiftIngressLimit(const std::string& interface, const std::string& ifb);

}  // namespace bench
