/*
 * Sums up one poll's peer list in a single pass, then judges lone and nothingToGet from the counts
 * and the caller's clock, the only state carried between polls.
 */
#include "engine/web_seed_peers.h"

PeerStep StepPeers(const std::vector<lt::peer_info>& peers, const lt::torrent_status& status,
                   const std::set<lt::address>& serverAddresses, bool trackersAnswered, uint64_t nowMs,
                   LoneClock& clock) {
  PeerStep step;
  int userPeers = 0;
  int peersWithPieces = 0;  // of userPeers, those with a piece the download lacks
  // Peers named but not connected yet: candidates, and those connecting.
  bool peersOnTheirWay = status.connect_candidates > 0;
  for (const lt::peer_info& peer : peers) {
    if (peer.connection_type != lt::peer_info::standard_bittorrent) continue;
    if (serverAddresses.contains(peer.ip.address())) continue;
    step.peerRate += peer.payload_down_speed;
    if (peer.flags & (lt::peer_info::connecting | lt::peer_info::handshake)) {
      peersOnTheirWay = true;
    } else {
      ++userPeers;
      if (peer.flags & lt::peer_info::interesting) ++peersWithPieces;
    }
  }
  // Latched in the clock: after the first answer a later false changes nothing. Until then only
  // the rate summed above is reported.
  if (!clock.trackersAnswered) {
    if (!trackersAnswered) return step;
    clock = {true, nowMs, nowMs};
  }
  if (userPeers > 0) {
    step.nothingToGet = peersWithPieces == 0;
    // Each poll that sees such a peer restarts the wait: last seen at 5000 with candidates left,
    // lone comes at 6000.
    clock.sinceMs = nowMs;
    return step;
  }
  step.lone = !peersOnTheirWay || nowMs - clock.sinceMs >= kPeerOnItsWayMs;
  return step;
}
