// The step from the library's peer list and status to what the pace knows of
// the peers: their rate, whether the download is alone, and whether they
// have anything to give it.
#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <libtorrent/address.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "engine/web_seed_peers.h"

namespace {

const lt::address kServer = lt::make_address("198.18.0.1");
// Times are in milliseconds and unsigned, so the base is large enough for kNow - 10000 to stay
// above zero.
constexpr uint64_t kNow = 50000;

// The defaults make a peer past its handshake: neither the connecting nor the handshake flag is
// set, which the cases treat as being there.
lt::peer_info Peer(const char* address, lt::peer_flags_t flags = {}, int downRate = 0,
                   lt::connection_type_t type = lt::peer_info::standard_bittorrent) {
  lt::peer_info peer;
  peer.ip = lt::tcp::endpoint(lt::make_address(address), 6881);
  peer.flags = flags;
  peer.payload_down_speed = downRate;
  peer.connection_type = type;
  return peer;
}

struct PeersCase {
  const char* what;
  std::vector<lt::peer_info> peers;
  int connectCandidates;
  bool trackersAnswered;
  // The clock goes in here and is expected back as `after`: whether the trackers have answered,
  // when they did, and when a peer was last there.
  LoneClock clock;
  PeerStep step;
  LoneClock after;
};

TEST(WebSeedPeers, StepFromThePeerListAndStatus) {
  const LoneClock answeredNow{true, kNow, kNow};
  const LoneClock answeredLongAgo{true, kNow - 10000, kNow - 10000};
  const LoneClock answeredJustNow{true, kNow - (kPeerOnItsWayMs - 1), kNow - (kPeerOnItsWayMs - 1)};
  const LoneClock answeredItsTimeAgo{true, kNow - kPeerOnItsWayMs, kNow - kPeerOnItsWayMs};
  // The clock as it is once a peer has been there at `kNow`.
  const LoneClock peerNow{true, kNow - 10000, kNow};
  const PeersCase cases[] = {
      {"the trackers have not answered: not alone yet", {}, 0, false, {}, {0, false}, {}},
      {"they answered with no peer: alone at once", {}, 0, true, {}, {0, true}, answeredNow},
      {"a peer is named: it has its time to come", {}, 1, true, {}, {0, false}, answeredNow},
      {"it has not come in that time: alone", {}, 1, true, answeredItsTimeAgo, {0, true}, answeredItsTimeAgo},
      {"a peer in TCP connect just after the answer is on its way", {Peer("198.18.0.7", lt::peer_info::connecting)},
       0, true, {}, {0, false}, answeredNow},
      {"a peer still in TCP connect after that time sends nothing: its wait does not start again",
       {Peer("198.18.0.7", lt::peer_info::connecting)}, 1, true, answeredLongAgo, {0, true}, answeredLongAgo},
      {"a hairpin of this client stays in its handshake until it is dropped",
       {Peer("198.18.0.7", lt::peer_info::handshake)}, 1, true, answeredLongAgo, {0, true}, answeredLongAgo},
      {"a peer past its handshake holds the floor, pieces or not; with none the download lacks it has nothing to give",
       {Peer("198.18.0.7")}, 0, true, answeredLongAgo, {0, false, true}, peerNow},
      {"one with a piece the download lacks has something to give", {Peer("198.18.0.7", lt::peer_info::interesting)},
       0, true, answeredLongAgo, {0, false, false}, peerNow},
      {"one peer with such a piece among peers without",
       {Peer("198.18.0.7"), Peer("198.18.0.8", lt::peer_info::interesting), Peer("198.18.0.9")}, 0, true,
       answeredLongAgo, {0, false, false}, peerNow},
      {"before the trackers answered, a peer with nothing to give is no reason yet", {Peer("198.18.0.7")}, 0, false,
       {}, {0, false, false}, {}},
      {"a seeder that takes nothing sends: not alone",
       {Peer("198.18.0.8", lt::peer_info::seed | lt::peer_info::interesting, 4096)}, 0, true, answeredLongAgo,
       {4096, false}, peerNow},
      {"the server's own seeder is the server: alone, and its rate is not the peers'",
       {Peer("198.18.0.1", lt::peer_info::seed, 65536)}, 0, true, answeredLongAgo, {0, true}, answeredLongAgo},
      {"web seeds are no peers", {Peer("198.18.0.9", {}, 9999, lt::peer_info::web_seed)}, 0, true, answeredLongAgo,
       {0, true}, answeredLongAgo},
      {"the peers' rate sums every user's peer, coming or not",
       {Peer("198.18.0.7", lt::peer_info::interesting, 1000), Peer("198.18.0.8", lt::peer_info::handshake, 10)}, 1,
       true, answeredJustNow,
       {1010, false}, {true, kNow - (kPeerOnItsWayMs - 1), kNow}},
      {"just after the last peer left: not alone yet", {}, 1, true, answeredJustNow, {0, false},
       answeredJustNow},
  };
  for (const PeersCase& c : cases) {
    lt::torrent_status status;
    status.connect_candidates = c.connectCandidates;
    LoneClock clock = c.clock;
    EXPECT_EQ(StepPeers(c.peers, status, {kServer}, c.trackersAnswered, kNow, clock), c.step) << c.what;
    EXPECT_EQ(clock, c.after) << c.what;
  }
}

}  // namespace
