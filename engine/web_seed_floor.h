// The web seeds of one torrent held to the floor pace (engine/web_seed_pace.h):
// every web seed the torrent has, the library's own additions (a redirect's
// target) included, is connected or not as the pace decides, and talks only
// to addresses of a peer class that limits them together.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include <libtorrent/address.hpp>
#include <libtorrent/fwd.hpp>
#include <libtorrent/peer_class.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "engine/web_seed_gate.h"
#include "engine/web_seed_list.h"
#include "engine/web_seed_pace.h"

class CWebSeedFloor {
 public:
  // A floor of 0 leaves the web seeds as the library runs them: always
  // connected, at full speed.
  explicit CWebSeedFloor(int floorBytesPerSecond) : m_floor(floorBytesPerSecond) {}

  int Floor() const { return m_floor; }
  const WebSeedPace& Pace() const { return m_pace; }
  int64_t DebtBytes() const { return m_debt.bytes; }
  // The web seeds held, and those of them the torrent's list should hold now
  // (a seed whose new entry the library has not taken yet is added again at
  // the next poll).
  std::set<WebSeed> Seeds() const;
  const std::set<WebSeed>& Wanted() const { return m_list.wanted; }
  lt::peer_class_t PeerClass() const { return m_class; }

  // Before the torrent resumes (a peer class reaches new connections only):
  // the web seeds' hosts get a peer class of their own, and the web seeds wait
  // until the peers fall behind or the tracker names none.
  void Attach(lt::session& session, const lt::torrent_handle& torrent);
  // On the poll's timing, while the download is unfinished. `running` is false
  // while it is paused or checking its files; nowMs is the layer's clock.
  void Update(lt::session& session, bool running, uint64_t nowMs);
  // Puts a decision into force: the class's limit, and the torrent's web
  // seeds there or not.
  void Hold(lt::session& session, const WebSeedPace& pace);

 private:
  // Whether the tracker has answered (or every tracker failed) and no
  // BitTorrent peer but the server's own is there or on its way; userPeers
  // are those connected from other addresses.
  bool IsLone(const lt::torrent_status& status, int userPeers, uint64_t nowMs);
  void AddHostAddresses(lt::session& session, const std::vector<lt::address>& addresses);
  // Given seeds that answered with an error, from the library's alerts.
  void TakeFailedSeeds(lt::session& session);
  // Brings the torrent's web seeds to `attach`.
  void SyncSeeds(bool attach);
  void ApplySeedChanges(const std::vector<WebSeed>& seeds, bool add);
  std::set<WebSeed> TorrentSeeds() const;
  void SetLimit(lt::session& session, int limit);

  int m_floor;
  bool m_active = false;
  lt::torrent_handle m_torrent;
  lt::peer_class_t m_class{0};
  std::shared_ptr<CWebSeedGate> m_gate;
  WebSeedList m_list;
  std::set<WebSeed> m_failed;
  std::set<lt::address> m_addresses;
  WebSeedPace m_pace;
  FloorDebt m_debt;
  bool m_trackerAnswered = false;
  // Since when no peer of another user is connected (or the tracker answered).
  uint64_t m_lastPeerMs = 0;
  bool m_clockStarted = false;
  uint64_t m_lastMs = 0;
  int64_t m_lastReceived = 0;
};
