// Peers first: the web seeds (the url_seed setting's and those the .torrent
// names) only make up what the peers do not deliver to keep the download at a
// floor pace, stay away while the peers alone keep it, and run at full speed
// for the last pieces.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <libtorrent/address.hpp>
#include <libtorrent/fwd.hpp>
#include <libtorrent/peer_class.hpp>
#include <libtorrent/torrent_handle.hpp>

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

// The decision of one poll. The web seeds come when the download is two
// seconds behind the floor pace (the peers had their chance) and go when it
// is two seconds ahead with peers that keep the floor by themselves; in
// between the pace holds, so that a rate wavering at the floor does not
// connect and disconnect the server every poll. While they serve, they make
// up the peers' shortfall plus a quarter of the debt each second; for the
// last pieces they run at full speed.
WebSeedPace DecideWebSeedPace(int floorBytesPerSecond, int peerBytesPerSecond, int64_t debtBytes, bool endGame,
                              const WebSeedPace& now);

// The web seeds of one torrent held to the floor. A floor of 0 leaves them as
// the library runs them: always connected, at full speed.
class CWebSeedFloor {
 public:
  explicit CWebSeedFloor(int floorBytesPerSecond) : m_floor(floorBytesPerSecond) {}

  int Floor() const { return m_floor; }
  const WebSeedPace& Pace() const { return m_pace; }
  int64_t DebtBytes() const { return m_debt.bytes; }
  // The web seeds held to the floor, as (address, is a BEP 17 HTTP seed);
  // only those attached are in the torrent's own list.
  const std::vector<std::pair<std::string, bool>>& Seeds() const { return m_seeds; }

  // Before the torrent resumes (a peer class reaches new connections only):
  // the web seeds' hosts get a peer class of their own, and the web seeds wait
  // until the peers fall behind.
  void Attach(lt::session& session, const lt::torrent_handle& torrent);
  // On the poll's timing, while the download is unfinished. `running` is false
  // while it is paused or checking its files; nowMs is the layer's clock.
  void Update(lt::session& session, bool running, uint64_t nowMs);

 private:
  void AddHostAddresses(lt::session& session, const std::vector<lt::address>& addresses);
  void SetAttached(bool attached);
  void SetLimit(lt::session& session, int limit);

  int m_floor;
  bool m_active = false;
  lt::torrent_handle m_torrent;
  lt::peer_class_t m_class{0};
  // The web seeds as (address, is a BEP 17 HTTP seed), to put back after they went.
  std::vector<std::pair<std::string, bool>> m_seeds;
  std::set<lt::address> m_addresses;
  WebSeedPace m_pace;
  FloorDebt m_debt;
  bool m_clockStarted = false;
  uint64_t m_lastMs = 0;
  int64_t m_lastReceived = 0;
};
