#include "engine/web_seed_floor.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <boost/asio/io_context.hpp>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/announce_entry.hpp>
#include <libtorrent/extensions.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/socket.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

namespace {

// Peer classes are assigned through 32-bit masks: ids above 31 cannot be.
constexpr std::uint32_t kLastFilterableClass = 31;
constexpr int64_t kEndGameSecondsAtFloor = 2;
// How long a peer the torrent knows may take to connect before the download
// counts as having none. A reachable peer answers within round trips; one
// that does not (behind NAT, or this client named back to itself) would hold
// a lone client at the floor for nothing.
constexpr uint64_t kPeerOnItsWayMs = 2000;

// The host of scheme://[user@]host[:port]/path, brackets of an IPv6 literal
// removed; empty when there is none. (The library's parser is not exported.)
std::string UrlHost(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const size_t begin = scheme + 3;
  std::string authority = url.substr(begin, url.find_first_of("/?#", begin) - begin);
  if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    return close == std::string::npos ? std::string() : authority.substr(1, close - 1);
  }
  return authority.substr(0, authority.find(':'));
}

// The addresses a web seed's host stands for. Blocking, but the host is
// usually the download server that the .torrent just came from, whose name
// the system has resolved a moment ago; an address literal needs no lookup.
std::vector<lt::address> HostAddresses(const std::string& url) {
  const std::string host = UrlHost(url);
  if (host.empty()) return {};
  lt::error_code ec;
  boost::asio::io_context io;
  lt::tcp::resolver resolver(io);
  const auto results = resolver.resolve(host, "", ec);
  std::vector<lt::address> addresses;
  if (ec) return addresses;
  for (const auto& entry : results) addresses.push_back(entry.endpoint().address());
  return addresses;
}

// The last pieces: every piece not yet had is being downloaded, and what is
// missing would take no more than kEndGameSecondsAtFloor at the floor.
bool InEndGame(const lt::torrent_handle& torrent, const lt::torrent_status& status, int floorBytesPerSecond) {
  const std::shared_ptr<const lt::torrent_info> metainfo = torrent.torrent_file();
  if (!metainfo) return false;
  if (status.total_wanted - status.total_wanted_done > int64_t{floorBytesPerSecond} * kEndGameSecondsAtFloor) {
    return false;
  }
  const int missing = metainfo->num_pieces() - status.num_pieces;
  return missing <= static_cast<int>(torrent.get_download_queue().size());
}

// Whether the trackers have had their say: one answered, or every one failed
// (or there is none), so that no peer is on its way from them.
bool TrackersAnswered(const lt::torrent_handle& torrent, const lt::torrent_status& status) {
  if (!status.current_tracker.empty()) return true;
  for (const lt::announce_entry& tracker : torrent.trackers()) {
    if (tracker.endpoints.empty()) return false;
    for (const lt::announce_endpoint& endpoint : tracker.endpoints) {
      for (const lt::protocol_version version : {lt::protocol_version::V1, lt::protocol_version::V2}) {
        if (status.info_hashes.has(version) && endpoint.info_hashes[version].fails == 0) return false;
      }
    }
  }
  return true;
}

}  // namespace

void CWebSeedFloor::Attach(lt::session& session, const lt::torrent_handle& torrent) {
  if (m_floor <= 0) return;
  lt::settings_pack requests;
  requests.set_int(lt::settings_pack::urlseed_max_request_bytes, WebSeedRequestBytes(m_floor));
  session.apply_settings(std::move(requests));

  m_class = session.create_peer_class("web seeds");
  if (static_cast<std::uint32_t>(m_class) > kLastFilterableClass) return;
  m_torrent = torrent;
  m_gate = std::make_shared<CWebSeedGate>();
  m_torrent.add_extension(
      [gate = m_gate](const lt::torrent_handle&, lt::client_data_t) { return MakeWebSeedGatePlugin(gate); });
  // The .torrent's own seeds first: they name this release's bytes.
  const std::set<WebSeed> listed = TorrentSeeds();
  if (const std::shared_ptr<const lt::torrent_info> metainfo = torrent.torrent_file()) {
    for (const lt::web_seed_entry& entry : metainfo->web_seeds()) {
      const WebSeed seed{entry.url, entry.type == lt::web_seed_entry::http_seed};
      if (std::find(m_list.given.begin(), m_list.given.end(), seed) == m_list.given.end()) {
        m_list.given.push_back(seed);
      }
    }
  }
  for (const WebSeed& seed : listed) {
    if (std::find(m_list.given.begin(), m_list.given.end(), seed) == m_list.given.end()) m_list.given.push_back(seed);
  }
  std::vector<lt::address> addresses;
  for (const WebSeed& seed : m_list.given) {
    const std::vector<lt::address> host = HostAddresses(seed.url);
    addresses.insert(addresses.end(), host.begin(), host.end());
  }
  AddHostAddresses(session, addresses);
  m_active = true;
  SetLimit(session, m_floor);
  SyncSeeds(false);
}

void CWebSeedFloor::Update(lt::session& session, bool running, uint64_t nowMs) {
  if (!m_active) return;
  const lt::torrent_status status = m_torrent.status();
  if (!m_clockStarted || !running) {
    // The pace counts from the first look at a running download; a pause or a
    // file check neither adds debt nor counts as received.
    m_clockStarted = running;
    m_lastMs = nowMs;
    m_lastReceived = status.total_payload_download;
    return;
  }
  // The library counts anew when it announces afresh (a resume between two polls).
  const int64_t total = status.total_payload_download;
  m_debt.Add(m_floor, nowMs - m_lastMs, total >= m_lastReceived ? total - m_lastReceived : total);
  m_lastMs = nowMs;
  m_lastReceived = status.total_payload_download;

  // Hosts that web seeds reached first now (a redirect's target, a host that
  // moved) join the class; the library connects to them again, held.
  AddHostAddresses(session, m_gate->TakeRefused());
  TakeFailedSeeds(session);

  // Whatever comes from the web seeds' hosts is the server's: a seeder run on
  // the download server's own address shares the web seeds' class and counts
  // with them, not as a peer that keeps the floor.
  PaceInputs in;
  in.floor = m_floor;
  int userPeers = 0;
  std::vector<lt::peer_info> peers;
  m_torrent.get_peer_info(peers);
  for (const lt::peer_info& peer : peers) {
    if (peer.connection_type != lt::peer_info::standard_bittorrent || m_addresses.contains(peer.ip.address())) {
      continue;
    }
    in.peerRate += peer.payload_down_speed;
    ++userPeers;
  }
  in.debt = m_debt.bytes;
  in.endGame = InEndGame(m_torrent, status, m_floor);
  in.lone = IsLone(status, userPeers, nowMs);
  Hold(session, DecideWebSeedPace(in, m_pace));
}

void CWebSeedFloor::Hold(lt::session& session, const WebSeedPace& pace) {
  if (!m_active) return;
  if (pace.limit != m_pace.limit) SetLimit(session, pace.limit);
  SyncSeeds(pace.attached);
}

bool CWebSeedFloor::IsLone(const lt::torrent_status& status, int userPeers, uint64_t nowMs) {
  if (userPeers > 0 || !m_trackerAnswered) {
    m_trackerAnswered = m_trackerAnswered || TrackersAnswered(m_torrent, status);
    m_lastPeerMs = nowMs;
    return false;
  }
  // Peers known but not connected yet are on their way, for a while: one that
  // does not connect (out of reach, or this very client named by the tracker)
  // carries nothing.
  return status.connect_candidates == 0 || nowMs - m_lastPeerMs >= kPeerOnItsWayMs;
}

void CWebSeedFloor::AddHostAddresses(lt::session& session, const std::vector<lt::address>& addresses) {
  if (addresses.empty()) return;
  lt::ip_filter filter = session.get_peer_class_filter();
  const std::uint32_t bit = 1u << static_cast<std::uint32_t>(m_class);
  for (const lt::address& address : addresses) {
    if (!m_addresses.insert(address).second) continue;
    // Added to the classes the address has (global or local), not instead.
    filter.add_rule(address, address, filter.access(address) | bit);
  }
  session.set_peer_class_filter(filter);
  // Only once the class covers them may web seeds talk to them: the setting
  // is queued to the library, and a call that waits for its answer comes
  // after it.
  (void)session.get_peer_class_filter();
  m_gate->Allow(addresses);
}

void CWebSeedFloor::TakeFailedSeeds(lt::session& session) {
  // The engine reads alerts only when it saves resume data at shutdown, when
  // the floor no longer polls: these are the floor's to take.
  std::vector<lt::alert*> alerts;
  session.pop_alerts(&alerts);
  for (const lt::alert* alert : alerts) {
    const auto* failure = lt::alert_cast<lt::url_seed_alert>(alert);
    if (failure == nullptr || failure->handle != m_torrent) continue;
    for (const WebSeed& seed : m_list.given) {
      if (seed.url == failure->server_url()) m_failed.insert(seed);
    }
  }
}

void CWebSeedFloor::SyncSeeds(bool attach) {
  // Removing a web seed closes its connection and frees the ranges it had
  // asked for; adding it again makes a new connection.
  const WebSeedChanges changes = StepWebSeedList(m_list, TorrentSeeds(), attach, m_failed);
  ApplySeedChanges(changes.remove, false);
  ApplySeedChanges(changes.add, true);
  m_list.pending.clear();
  if (!changes.add.empty()) {
    // The library keeps a removed seed whose host lookup is in flight, and
    // takes no new one of that address until the lookup ends.
    const std::set<WebSeed> listed = TorrentSeeds();
    for (const WebSeed& seed : changes.add) {
      if (!listed.contains(seed)) m_list.pending.insert(seed);
    }
  }
  m_pace.attached = attach;
}

std::set<WebSeed> CWebSeedFloor::Seeds() const {
  std::set<WebSeed> seeds(m_list.given.begin(), m_list.given.end());
  seeds.insert(m_list.adopted.begin(), m_list.adopted.end());
  return seeds;
}

void CWebSeedFloor::ApplySeedChanges(const std::vector<WebSeed>& seeds, bool add) {
  for (const WebSeed& seed : seeds) {
    if (add) {
      seed.httpSeed ? m_torrent.add_http_seed(seed.url) : m_torrent.add_url_seed(seed.url);
    } else {
      seed.httpSeed ? m_torrent.remove_http_seed(seed.url) : m_torrent.remove_url_seed(seed.url);
    }
  }
}

std::set<WebSeed> CWebSeedFloor::TorrentSeeds() const {
  std::set<WebSeed> seeds;
  for (const std::string& url : m_torrent.url_seeds()) seeds.insert({url, false});
  for (const std::string& url : m_torrent.http_seeds()) seeds.insert({url, true});
  return seeds;
}

void CWebSeedFloor::SetLimit(lt::session& session, int limit) {
  lt::peer_class_info info = session.get_peer_class(m_class);
  info.download_limit = limit;
  session.set_peer_class(m_class, info);
  m_pace.limit = limit;
}
