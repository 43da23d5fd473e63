// What the download's BitTorrent peers mean for the web seeds' pace: the rate
// they give, and whether the download is alone, that is, no peer of another
// user is there to send. A peer still connecting or in its handshake sends
// nothing and may never (behind NAT, or this very client named back to
// itself by the tracker); one past the handshake counts, pieces or not, since
// on a release day every peer starts with none and soon has its own share of
// the server's.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include <libtorrent/address.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/torrent_status.hpp>

// How long a peer the torrent knows may take to come: a reachable peer has
// connected and shaken hands within two round trips of a long path. The
// first download of a release waits this long for itself, named back by the
// tracker, before the web seeds go at full speed.
inline constexpr uint64_t kPeerOnItsWayMs = 1000;

// Since when no peer of another user has been connected, once the trackers
// have had their say.
struct LoneClock {
  bool trackersAnswered = false;
  uint64_t answeredMs = 0;  // when they had
  uint64_t sinceMs = 0;
  bool operator==(const LoneClock&) const = default;
};

struct PeerStep {
  int peerRate = 0;  // payload bytes per second from BitTorrent peers but the server's
  bool lone = false;
  // Peers of other users are past their handshake, and none has a piece the
  // download lacks: they have nothing to give it yet, only the server has.
  bool nothingToGet = false;
  bool operator==(const PeerStep&) const = default;
};

// One poll. serverAddresses are the web seeds' hosts: whatever comes from
// them is the server's, not a peer that keeps the floor. trackersAnswered:
// one answered, or every one failed. Alone: the trackers answered, no peer
// of another user is past its handshake, and either no other is on its way
// (to try, or connecting) or none has come within kPeerOnItsWayMs since the
// trackers answered or the last one left. Nothing to get: the trackers
// answered, and of the peers past their handshake none has a piece the
// download lacks.
PeerStep StepPeers(const std::vector<lt::peer_info>& peers, const lt::torrent_status& status,
                   const std::set<lt::address>& serverAddresses, bool trackersAnswered, uint64_t nowMs,
                   LoneClock& clock);
