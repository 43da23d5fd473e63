// A release day: N clients fetch one F-byte installer from a vendor whose
// uplink carries C in total, each on a home line of D down and U up, and the
// physical limit of that day, T* = max(F/C, F/D, N F / (C + N U)): no client
// finishes before the vendor could send it the file once, nor before its own
// line could take it in, and the crowd as a whole cannot receive N F faster
// than the vendor and every client upload together.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace release_day {

struct ReleaseDaySetting {
  int clients = 24;
  int64_t payloadBytes = 32 * 1024 * 1024;
  int64_t vendorBytesPerSecond = 4 * 1024 * 1024;    // C
  int64_t downloadBytesPerSecond = 8 * 1024 * 1024;  // D
  int64_t uploadBytesPerSecond = 1024 * 1024;        // U
  std::chrono::milliseconds arrivalGap{500};         // 0: all arrive at once
  // The release's piece size (scripts/publish --piece-kib); 0: the script's
  // own, 256 KiB. Scaled down, a setting keeps its ratios only with its
  // pieces scaled too: a piece takes a peer as long to pass on.
  int pieceBytes = 0;
  bool vendorSeeder = false;  // a seeding box of the vendor behind the same uplink
  // The vendor shapes its own uplink with deploy/uplink/inst-uplink, as
  // README tells it to.
  bool vendorUplinkScript = true;
};

// T* in seconds, for a setting whose rates are above 0.
double PhysicalLimitSeconds(const ReleaseDaySetting& setting);

// What inst's crowd is held to, as multiples of T*: a crowd that arrives at
// once only by its median; a crowd of more than 48 (the scaled rates that
// let one machine hold it) a little looser than the default one.
struct InstGoals {
  double median = 0;
  std::optional<double> slowest;
};
InstGoals GoalsFor(const ReleaseDaySetting& setting);

}  // namespace release_day
