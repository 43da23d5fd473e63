// The BitTorrent session's configuration as one settings pack.
#pragma once

#include <libtorrent/settings_pack.hpp>

class CConfigStore;

// Peer ID prefix "-HT10A\xFB-": name "HT", versions 1, 0, 10, 708.
inline constexpr char kClientName[] = "HT";
inline constexpr int kClientMajor = 1;
inline constexpr int kClientMinor = 0;
inline constexpr int kClientRevision = 10;
inline constexpr int kClientTag = 708;

// The high-performance seeding preset with the engine's changes, the listening
// port range and the limits that the store configures (each only when > 0).
// Reads the store at the moment of the call.
lt::settings_pack EngineSessionSettings(CConfigStore& store);
