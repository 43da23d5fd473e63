#include "engine/web_seed_floor.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

#include "engine/url_parts.h"
#include "engine/web_seed_requests.h"

namespace {

// Peer classes are assigned through 32-bit masks: ids above 31 cannot be.
constexpr std::uint32_t kLastFilterableClass = 31;
constexpr int64_t kEndGameSecondsAtFloor = 2;
// While the peer log is on, a fast download logs a few alerts a block, and a
// lost url_seed_alert would leave its seed dead: room for several polls.
constexpr int kAlertQueueSize = 10000;

// The addresses a web seed's host stands for. Blocking, but the host is
// usually the download server that the .torrent just came from, whose name
// the system has resolved a moment ago; an address literal needs no lookup.
std::vector<lt::address> HostAddresses(const std::string& url) {
  const std::optional<UrlParts> parts = ParseUrl(url);
  if (!parts) return {};
  const std::string& host = parts->host;
  lt::error_code ec;
  boost::asio::io_context io;
  lt::tcp::resolver resolver(io);
  const auto results = resolver.resolve(host, "", ec);
  std::vector<lt::address> addresses;
  if (ec) return addresses;
  for (const auto& entry : results) addresses.push_back(entry.endpoint().address());
  return addresses;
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
  // Every web seed, held or not, is asked for the piece its rarest-first pick
  // chose, not for its neighbours, which peers may have.
  const std::shared_ptr<const lt::torrent_info> metainfo = torrent.torrent_file();
  if (metainfo) {
    const int blocks = WebSeedRequestBlocks(metainfo->piece_length(), WebSeedsThroughProxy(session));
    lt::torrent_handle(torrent).add_extension(
        [blocks](const lt::torrent_handle&, lt::client_data_t) { return MakeWebSeedRequestsPlugin(blocks); });
  }
  lt::settings_pack settings;
  settings.set_int(lt::settings_pack::alert_queue_size, kAlertQueueSize);
  session.apply_settings(std::move(settings));
  if (m_floor <= 0) return;

  m_class = session.create_peer_class("web seeds");
  if (static_cast<std::uint32_t>(m_class) > kLastFilterableClass) return;
  m_torrent = torrent;
  m_gate = std::make_shared<CWebSeedGate>();
  m_torrent.add_extension(
      [gate = m_gate](const lt::torrent_handle&, lt::client_data_t) { return MakeWebSeedGatePlugin(gate); });
  // The .torrent's own seeds first: they name this release's bytes.
  const std::set<WebSeed> listed = TorrentSeeds();
  if (metainfo) {
    for (const lt::web_seed_entry& entry : metainfo->web_seeds()) {
      const WebSeed seed{entry.url, entry.type == lt::web_seed_entry::http_seed};
      GiveWebSeed(m_list, seed, listed.contains(seed));
    }
  }
  for (const WebSeed& seed : listed) GiveWebSeed(m_list, seed, true);
  std::vector<lt::address> addresses;
  for (const WebSeedRecord& record : m_list.records) {
    const std::vector<lt::address> host = HostAddresses(record.seed.url);
    addresses.insert(addresses.end(), host.begin(), host.end());
  }
  AddHostAddresses(session, addresses);
  m_active = true;
  SetLimit(session, m_floor);
  SyncSeeds(session, false, 0);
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
  TakeAlerts(session, nowMs);

  std::vector<lt::peer_info> peers;
  m_torrent.get_peer_info(peers);
  const bool trackersAnswered = m_lone.trackersAnswered || TrackersAnswered(m_torrent, status);
  const PeerStep peerStep = StepPeers(peers, status, m_addresses, trackersAnswered, nowMs, m_lone);
  PaceInputs in;
  in.floor = m_floor;
  in.peerRate = peerStep.peerRate;
  in.debt = m_debt.bytes;
  in.endGame = InEndGame(status);
  in.lone = peerStep.lone;
  in.nothingToGet = peerStep.nothingToGet;
  Hold(session, DecideWebSeedPace(in, m_pace), nowMs);
}

void CWebSeedFloor::Hold(lt::session& session, const WebSeedPace& pace, uint64_t nowMs) {
  if (!m_active) return;
  // At full speed a web seed's connection is granted all it has asked for at
  // once (several MiB), and would read that at full speed whatever the new
  // limit: from full speed to a limit it starts afresh.
  const bool fromFullSpeed = m_pace.attached && m_pace.limit == 0 && pace.attached && pace.limit != 0;
  if (pace.limit != m_pace.limit) SetLimit(session, pace.limit);
  SyncSeeds(session, pace.attached, nowMs);
  if (fromFullSpeed || std::exchange(m_restart, false)) RestartSeeds();
}

bool CWebSeedFloor::WantsQuickLooks(uint64_t nowMs) const {
  // A look a second after the named peers' time to come has run out.
  return m_active && (!m_lone.trackersAnswered || nowMs - m_lone.answeredMs <= kPeerOnItsWayMs + 1000);
}

void CWebSeedFloor::Finish(lt::session& session) {
  if (m_active) SetPeerLog(session, false);
  m_active = false;
}

bool CWebSeedFloor::InEndGame(const lt::torrent_status& status) const {
  // The last pieces: every piece not yet had is being downloaded, and what is
  // missing would take no more than kEndGameSecondsAtFloor at the floor.
  const std::shared_ptr<const lt::torrent_info> metainfo = m_torrent.torrent_file();
  if (!metainfo) return false;
  if (status.total_wanted - status.total_wanted_done > int64_t{m_floor} * kEndGameSecondsAtFloor) return false;
  const int missing = metainfo->num_pieces() - status.num_pieces;
  return missing <= static_cast<int>(m_torrent.get_download_queue().size());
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

void CWebSeedFloor::TakeAlerts(lt::session& session, uint64_t nowMs) {
  // The engine reads alerts only when it saves resume data at shutdown, when
  // the floor no longer polls: these are the floor's to take.
  std::vector<lt::alert*> alerts;
  session.pop_alerts(&alerts);
  const int64_t nowUnixSeconds = std::time(nullptr);
  for (const lt::alert* alert : alerts) {
    if (const auto* log = lt::alert_cast<lt::peer_log_alert>(alert)) {
      if (log->handle == m_torrent && std::string_view(log->event_type) == "STATUS") {
        m_answer.Take(log->log_message(), nowUnixSeconds);
      }
    } else if (const auto* failure = lt::alert_cast<lt::url_seed_alert>(alert)) {
      if (failure->handle != m_torrent) continue;
      // Its answer was logged just before it, on the same thread.
      const int status = StatusOfSeedError(failure->error_message());
      const std::optional<uint64_t> retryAfter =
          status != 0 && status == m_answer.status ? m_answer.retryAfterMs : std::nullopt;
      const AnswerFault fault = status != 0 ? ClassifyFailedAnswer(status) : AnswerFault::kTransient;
      MarkWebSeedFailure(m_list, failure->server_url(), fault, retryAfter, nowMs, JitterDraw());
    } else if (const auto* dropped = lt::alert_cast<lt::alerts_dropped_alert>(alert)) {
      if (dropped->dropped_alerts.test(lt::url_seed_alert::alert_type)) m_restart = true;
    }
  }
}

void CWebSeedFloor::SyncSeeds(lt::session& session, bool attach, uint64_t nowMs) {
  // Removing a web seed closes its connection and frees the ranges it had
  // asked for; adding it again makes a new connection.
  const WebSeedChanges changes = StepWebSeedList(m_list, TorrentSeeds(), attach, nowMs);
  ApplySeedChanges(changes.remove, false);
  ApplySeedChanges(changes.add, true);
  if (!changes.add.empty()) {
    // The library keeps a removed seed whose host lookup is in flight, and
    // takes no new one of that address until the lookup ends: such an add is
    // made again at the next step.
    const std::set<WebSeed> listed = TorrentSeeds();
    for (WebSeedRecord& record : m_list.records) {
      if (record.pending && listed.contains(record.seed)) record.pending = false;
    }
  }
  m_pace.attached = attach;
  SetPeerLog(session, std::any_of(m_list.records.begin(), m_list.records.end(),
                                  [](const WebSeedRecord& record) { return record.inTorrent; }));
}

void CWebSeedFloor::RestartSeeds() {
  std::vector<WebSeed> seeds;
  for (WebSeedRecord& record : m_list.records) {
    if (!record.inTorrent) continue;
    seeds.push_back(record.seed);
    record.pending = true;
  }
  ApplySeedChanges(seeds, false);
  ApplySeedChanges(seeds, true);
}

std::set<WebSeed> CWebSeedFloor::Seeds() const {
  std::set<WebSeed> seeds;
  for (const WebSeedRecord& record : m_list.records) seeds.insert(record.seed);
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

void CWebSeedFloor::SetPeerLog(lt::session& session, bool on) {
  if (on == m_peerLog) return;
  m_peerLog = on;
  lt::alert_category_t mask{static_cast<std::uint32_t>(session.get_settings().get_int(lt::settings_pack::alert_mask))};
  mask = on ? mask | lt::alert_category::peer_log : mask & ~lt::alert_category::peer_log;
  lt::settings_pack settings;
  settings.set_int(lt::settings_pack::alert_mask, static_cast<int>(static_cast<std::uint32_t>(mask)));
  session.apply_settings(std::move(settings));
}
