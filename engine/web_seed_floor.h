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

#include "engine/web_seed_answer.h"
#include "engine/web_seed_gate.h"
#include "engine/web_seed_list.h"
#include "engine/web_seed_pace.h"
#include "engine/web_seed_peers.h"

class CWebSeedFloor {
 public:
  // A floor of 0 leaves the web seeds as the library runs them: always
  // connected, at full speed.
  explicit CWebSeedFloor(int floorBytesPerSecond) : m_floor(floorBytesPerSecond) {}

  int Floor() const { return m_floor; }
  const WebSeedPace& Pace() const { return m_pace; }
  int64_t DebtBytes() const { return m_debt.bytes; }
  // The web seeds held, and their records.
  std::set<WebSeed> Seeds() const;
  const WebSeedList& List() const { return m_list; }
  lt::peer_class_t PeerClass() const { return m_class; }

  // Before the torrent resumes (a peer class reaches new connections only):
  // the web seeds' hosts get a peer class of their own, and the web seeds wait
  // until the peers fall behind or the tracker names none.
  void Attach(lt::session& session, const lt::torrent_handle& torrent);
  // On the poll's timing, while the download is unfinished. `running` is false
  // while it is paused or checking its files; nowMs is the layer's clock.
  void Update(lt::session& session, bool running, uint64_t nowMs);
  // Whether the floor would look at every tick of the poll, not only when
  // the poll reports: until a few seconds after the trackers have answered,
  // as long as a lone download's full speed may wait for it.
  bool WantsQuickLooks(uint64_t nowMs) const;
  // Puts a decision into force: the class's limit, and the torrent's web
  // seeds there or not.
  void Hold(lt::session& session, const WebSeedPace& pace, uint64_t nowMs);
  // The download is complete: nothing is held or read any more.
  void Finish(lt::session& session);

 private:
  void AddHostAddresses(lt::session& session, const std::vector<lt::address>& addresses);
  // The web seeds' error answers, from the library's alerts.
  void TakeAlerts(lt::session& session, uint64_t nowMs);
  // Brings the torrent's web seeds to `attach`.
  void SyncSeeds(lt::session& session, bool attach, uint64_t nowMs);
  // New connections for the seeds in the torrent, with the library's state
  // of them (quota, requests, a dead entry) afresh.
  void RestartSeeds();
  void ApplySeedChanges(const std::vector<WebSeed>& seeds, bool add);
  std::set<WebSeed> TorrentSeeds() const;
  void SetLimit(lt::session& session, int limit);
  // The library's peer log, which alone shows a web seed's Retry-After,
  // while a web seed can answer.
  void SetPeerLog(lt::session& session, bool on);
  bool InEndGame(const lt::torrent_status& status) const;

  int m_floor;
  bool m_active = false;
  lt::torrent_handle m_torrent;
  lt::peer_class_t m_class{0};
  std::shared_ptr<CWebSeedGate> m_gate;
  WebSeedList m_list;
  std::set<lt::address> m_addresses;
  WebSeedPace m_pace;
  FloorDebt m_debt;
  WebSeedAnswer m_answer;
  // Alerts were lost, a seed's error among them: every seed starts afresh.
  bool m_restart = false;
  bool m_peerLog = false;
  LoneClock m_lone;
  bool m_clockStarted = false;
  uint64_t m_lastMs = 0;
  int64_t m_lastReceived = 0;
};
