/*
 * Keeps one torrent running in a libtorrent session bound to one address, with peer discovery
 * turned off. What the folder already holds decides whether the peer seeds or downloads. Other
 * peers are found through the metainfo's trackers or given with ConnectTo.
 */
#include "swarm/peer_session.h"

#include <libtorrent/address.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_status.hpp>

#include "swarm/child_process.h"

namespace swarm {

void RateLimitLoopbackPeers(lt::session& session) {
  lt::ip_filter filter;
  // The last argument is a bit mask with bit n for class n, so the shift selects the global class
  // alone, here for the whole IPv4 range.
  filter.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"),
                  1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id));
  session.set_peer_class_filter(filter);
}

PeerSession::PeerSession(std::shared_ptr<const lt::torrent_info> metainfo, const std::filesystem::path& folder,
                         const PeerOptions& options)
    : m_address(options.address) {
  lt::settings_pack pack;
  pack.set_str(lt::settings_pack::listen_interfaces, options.address + ":0");
  pack.set_bool(lt::settings_pack::enable_dht, false);
  pack.set_bool(lt::settings_pack::enable_lsd, false);
  pack.set_bool(lt::settings_pack::enable_upnp, false);
  pack.set_bool(lt::settings_pack::enable_natpmp, false);
  pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::error);
  // Other peers of the same tests share 127.0.0.1.
  pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
  if (options.uploadLimit > 0) pack.set_int(lt::settings_pack::upload_rate_limit, options.uploadLimit);
  m_session = std::make_unique<lt::session>(lt::session_params(std::move(pack), {}));
  // Set before the torrent is added, so that its first connections are already limited.
  if (options.uploadLimit > 0) RateLimitLoopbackPeers(*m_session);

  lt::add_torrent_params params;
  // The session gets a copy, and the caller's const metainfo can be shared among peers.
  params.ti = std::make_shared<lt::torrent_info>(*metainfo);
  params.save_path = folder.string();
  // Without both flags the torrent starts at once and libtorrent's queue does not pause it.
  params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
  m_handle = m_session->add_torrent(std::move(params));
}

PeerSession::~PeerSession() = default;

bool PeerSession::WaitFinished(std::chrono::milliseconds timeout) const {
  return WaitUntil([&] { return Status().is_finished; }, timeout);
}

void PeerSession::ConnectTo(const std::string& address, int port) const {
  m_handle.connect_peer(lt::tcp::endpoint(lt::make_address(address), static_cast<unsigned short>(port)));
}

}  // namespace swarm
