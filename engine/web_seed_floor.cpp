#include "engine/web_seed_floor.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include <boost/asio/io_context.hpp>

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
// A throttled web seed keeps the ranges it has asked for (up to
// urlseed_pipeline_size requests of urlseed_max_request_bytes, 5 of 16 MiB by
// default) and the peers cannot take them until the end game: requests of
// about two seconds at the floor keep that small. The library never asks for
// less than a piece.
constexpr int kRequestSecondsAtFloor = 2;
constexpr int kMinRequestBytes = 16 * 1024;
constexpr int kMaxRequestBytes = 16 * 1024 * 1024;
// The floor pace, in seconds of it: the web seeds come when the download is
// this far behind, go when it is this far ahead, and make up a debt within
// about this time. The debt is capped, and so is the lead, so that the web
// seeds neither rush for minutes after an outage nor stay away long after the
// peers left. Throttled, the library reads a web seed in bursts of all it has
// asked for (four pieces at first), so the pace holds over seconds, not per poll.
constexpr int64_t kComeBehindSeconds = 2;
constexpr int64_t kGoAheadSeconds = 2;
constexpr int64_t kCatchUpSeconds = 4;
constexpr int64_t kDebtCapSeconds = 10;
constexpr int64_t kLeadCapSeconds = 4;
constexpr int64_t kEndGameSecondsAtFloor = 2;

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

}  // namespace

void FloorDebt::Add(int floorBytesPerSecond, uint64_t runningMs, int64_t receivedBytes) {
  const int64_t floor = floorBytesPerSecond;
  const int64_t due = floor * static_cast<int64_t>(std::min<uint64_t>(runningMs, kDebtCapSeconds * 1000)) / 1000;
  bytes = std::clamp(bytes + due - receivedBytes, -floor * kLeadCapSeconds, floor * kDebtCapSeconds);
}

WebSeedPace DecideWebSeedPace(int floorBytesPerSecond, int peerBytesPerSecond, int64_t debtBytes, bool endGame,
                              const WebSeedPace& now) {
  if (floorBytesPerSecond <= 0 || endGame) return {true, 0};
  const int64_t floor = floorBytesPerSecond;
  // A web seed read in bursts can put the download ahead by itself: only
  // peers that keep the floor alone send it away.
  const bool peersKeepFloor = peerBytesPerSecond >= floor;
  const bool attached = now.attached ? !(peersKeepFloor && debtBytes < -floor * kGoAheadSeconds)
                                     : debtBytes > floor * kComeBehindSeconds;
  if (!attached) return {false, floorBytesPerSecond};
  const int64_t shortfall = std::max<int64_t>(floor - peerBytesPerSecond, floor / 8);
  const int64_t catchUp = std::max<int64_t>(debtBytes, 0) / kCatchUpSeconds;
  // Never 0, which would mean no limit at all.
  return {true, static_cast<int>(std::clamp<int64_t>(shortfall + catchUp, 1, std::numeric_limits<int>::max()))};
}

void CWebSeedFloor::Attach(lt::session& session, const lt::torrent_handle& torrent) {
  if (m_floor <= 0) return;
  lt::settings_pack requests;
  requests.set_int(lt::settings_pack::urlseed_max_request_bytes,
                   std::clamp(m_floor * kRequestSecondsAtFloor, kMinRequestBytes, kMaxRequestBytes));
  session.apply_settings(std::move(requests));

  m_class = session.create_peer_class("web seeds");
  if (static_cast<std::uint32_t>(m_class) > kLastFilterableClass) return;
  m_torrent = torrent;
  for (const std::string& url : torrent.url_seeds()) m_seeds.emplace_back(url, false);
  for (const std::string& url : torrent.http_seeds()) m_seeds.emplace_back(url, true);
  if (const std::shared_ptr<const lt::torrent_info> metainfo = torrent.torrent_file()) {
    for (const lt::web_seed_entry& entry : metainfo->web_seeds()) {
      const std::pair<std::string, bool> seed(entry.url, entry.type == lt::web_seed_entry::http_seed);
      if (std::find(m_seeds.begin(), m_seeds.end(), seed) == m_seeds.end()) m_seeds.push_back(seed);
    }
  }
  std::vector<lt::address> addresses;
  for (const auto& seed : m_seeds) {
    const std::vector<lt::address> host = HostAddresses(seed.first);
    addresses.insert(addresses.end(), host.begin(), host.end());
  }
  AddHostAddresses(session, addresses);
  m_active = true;
  SetLimit(session, m_floor);
  SetAttached(false);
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
  m_debt.Add(m_floor, nowMs - m_lastMs, status.total_payload_download - m_lastReceived);
  m_lastMs = nowMs;
  m_lastReceived = status.total_payload_download;

  int peerRate = 0;
  std::vector<lt::address> unclassed;
  std::vector<lt::peer_info> peers;
  m_torrent.get_peer_info(peers);
  for (const lt::peer_info& peer : peers) {
    if (peer.connection_type == lt::peer_info::standard_bittorrent) {
      peerRate += peer.payload_down_speed;
    } else if (m_addresses.count(peer.ip.address()) == 0) {
      unclassed.push_back(peer.ip.address());
    }
  }
  if (!unclassed.empty()) {
    // A web seed connected where its host did not resolve to before: it ran
    // without the limit. Its address joins the class, and the connection is
    // made again so that the class reaches it.
    AddHostAddresses(session, unclassed);
    SetAttached(false);
  }
  const WebSeedPace next =
      DecideWebSeedPace(m_floor, peerRate, m_debt.bytes, InEndGame(m_torrent, status, m_floor), m_pace);
  if (next.limit != m_pace.limit) SetLimit(session, next.limit);
  if (next.attached != m_pace.attached) SetAttached(next.attached);
}

void CWebSeedFloor::AddHostAddresses(lt::session& session, const std::vector<lt::address>& addresses) {
  lt::ip_filter filter = session.get_peer_class_filter();
  const std::uint32_t bit = 1u << static_cast<std::uint32_t>(m_class);
  for (const lt::address& address : addresses) {
    if (!m_addresses.insert(address).second) continue;
    // Added to the classes the address has (global or local), not instead.
    filter.add_rule(address, address, filter.access(address) | bit);
  }
  session.set_peer_class_filter(filter);
}

void CWebSeedFloor::SetAttached(bool attached) {
  // Removing a web seed closes its connection and frees the ranges it had asked for.
  for (const auto& [url, httpSeed] : m_seeds) {
    if (attached) {
      httpSeed ? m_torrent.add_http_seed(url) : m_torrent.add_url_seed(url);
    } else {
      httpSeed ? m_torrent.remove_http_seed(url) : m_torrent.remove_url_seed(url);
    }
  }
  m_pace.attached = attached;
}

void CWebSeedFloor::SetLimit(lt::session& session, int limit) {
  lt::peer_class_info info = session.get_peer_class(m_class);
  info.download_limit = limit;
  session.set_peer_class(m_class, info);
  m_pace.limit = limit;
}
