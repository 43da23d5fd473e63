// Peers first: how much the web seeds (the vendor's server) may give the
// download at each poll. They make up what the peers do not deliver to keep
// the download at a floor pace, stay away while the peers alone keep it, run
// at full speed for the last pieces, and at full speed for a download that
// has no peer at all, where every byte must come from the server anyway.
#pragma once

#include <cstdint>

// What the web seeds may do until the next poll.
struct WebSeedPace {
  bool attached = true;  // the web seeds are in the torrent's list
  int limit = 0;         // bytes per second for all of them together; 0: unlimited
  bool operator==(const WebSeedPace&) const = default;
};

// How far the download is behind the floor pace, in bytes: it grows by the
// floor every second the download runs and shrinks by every byte received,
// within bounds, so that neither an early lead of the peers nor a long outage
// carries over for long.
struct FloorDebt {
  int64_t bytes = 0;
  // One poll: `runningMs` of running download brought `receivedBytes`.
  void Add(int floorBytesPerSecond, uint64_t runningMs, int64_t receivedBytes);
};

// What one poll knows.
struct PaceInputs {
  int floor = 0;         // bytes per second; 0: the web seeds are never held
  int peerRate = 0;      // payload bytes per second from BitTorrent peers
  int64_t debt = 0;      // FloorDebt::bytes
  bool endGame = false;  // only the last pieces are missing
  bool lone = false;     // the tracker has answered and no BitTorrent peer is known
  bool nothingToGet = false;  // peers are there, and none has a piece the download lacks
};

// The decision of one poll. The web seeds come when the download is two
// seconds behind the floor pace (the peers had their chance), or at once
// when no peer has a piece it lacks (they have nothing to give), and go when
// it is two seconds ahead with peers that keep the floor by themselves; in
// between the pace holds, so that a rate wavering at the floor does not
// connect and disconnect the server every poll. While they serve, they make
// up the peers' shortfall plus a quarter of the debt each second. For the
// last pieces, and while no peer is known, they run at full speed.
WebSeedPace DecideWebSeedPace(const PaceInputs& in, const WebSeedPace& now);
