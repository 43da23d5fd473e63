// Where a crowd lives: the vendor on the bridge of the benchmark's namespace,
// each client a host of its own from 198.18.1.1 on. The builds under test
// compile in the tracker and download server at kServerAddress.
#pragma once

#include <string>
#include <vector>

namespace bench {

inline constexpr char kPrefixLength[] = "/15";
// Tracker and HTTP server (web seed, .torrent) listen here, on the ports
// those builds compile in.
inline constexpr char kServerAddress[] = "198.18.0.1";
inline constexpr int kTrackerPort = 6969;
inline constexpr int kDownloadServerPort = 8080;
// Seeding sessions of the vendor: the first (and only) one gets .2.
inline constexpr char kSeederSubnet[] = "198.18.0.";
inline constexpr char kVendorSeederAddress[] = "198.18.0.2";

// The bridge's own addresses: the vendor's server and its seeder's.
inline std::vector<std::string> VendorAddresses() {
  return {std::string(kServerAddress) + kPrefixLength, std::string(kVendorSeederAddress) + kPrefixLength};
}

// 198.18.1.1 for the first client, then on through 198.18.1.254 to 198.18.2.1 and beyond.
inline std::string ClientAddress(int index) {
  constexpr int kHostsPerSubnet = 254;
  return "198.18." + std::to_string(1 + index / kHostsPerSubnet) + "." + std::to_string(1 + index % kHostsPerSubnet) +
         kPrefixLength;
}

}  // namespace bench
