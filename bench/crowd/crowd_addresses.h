// Where the crowd lives: the vendor on the bridge of the benchmark's
// namespace, each client a host of its own on 198.18.1.x. The builds under
// test compile in the tracker and download server at kServerAddress.
#pragma once

#include <string>

namespace crowd {

inline constexpr char kBridgeName[] = "crowd0";
inline constexpr char kPrefixLength[] = "/15";
// Tracker and HTTP server (web seed, .torrent) listen here.
inline constexpr char kServerAddress[] = "198.18.0.1";
// Seeding sessions of the vendor: the first (and only) one gets .2.
inline constexpr char kSeederSubnet[] = "198.18.0.";
inline constexpr char kVendorSeederAddress[] = "198.18.0.2";

inline std::string ClientAddress(int index) { return "198.18.1." + std::to_string(index + 1) + kPrefixLength; }

}  // namespace crowd
