#include "release_day/piece_observer.h"

#include <chrono>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_flags.hpp>

namespace release_day {

namespace {

double UnixNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

PieceObserver::PieceObserver(const std::string& address, std::shared_ptr<const lt::torrent_info> metainfo,
                             const std::filesystem::path& folder)
    : m_pieces(metainfo->num_pieces()) {
  lt::settings_pack pack;
  pack.set_str(lt::settings_pack::listen_interfaces, address + ":0");
  pack.set_bool(lt::settings_pack::enable_dht, false);
  pack.set_bool(lt::settings_pack::enable_lsd, false);
  pack.set_bool(lt::settings_pack::enable_upnp, false);
  pack.set_bool(lt::settings_pack::enable_natpmp, false);
  pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::error);
  // Every client of the crowd, however many.
  pack.set_int(lt::settings_pack::connections_limit, 2000);
  pack.set_int(lt::settings_pack::num_want, 2000);
  // A client near its torrent's 50 connections closes those that neither
  // side is interested in after 20 s (inst's inactivity_timeout), which is
  // always this one: connected again within a second, its map is whole again.
  pack.set_int(lt::settings_pack::min_reconnect_time, 1);
  pack.set_int(lt::settings_pack::max_failcount, 31);
  m_session = std::make_unique<lt::session>(std::move(pack));
  lt::add_torrent_params params;
  params.ti = std::make_shared<lt::torrent_info>(*metainfo);
  params.save_path = folder.string();
  // Not paused, not managed: it announces at once and stays.
  params.flags = lt::torrent_flags::upload_mode;
  params.max_connections = 2000;
  std::filesystem::create_directories(folder);
  m_handle = m_session->add_torrent(std::move(params));
}

PieceObserver::~PieceObserver() { m_session->abort(); }

void PieceObserver::Sample() {
  std::vector<lt::peer_info> peers;
  m_handle.get_peer_info(peers);
  const double now = UnixNow();
  for (const lt::peer_info& peer : peers) {
    // A map of another length is passed over: the loop below indexes up to m_pieces and would read
    // beyond a shorter one.
    if (peer.pieces.size() != m_pieces) continue;
    auto& had = m_times[peer.ip.address().to_string()];
    had.resize(static_cast<size_t>(m_pieces));
    for (int piece = 0; piece < m_pieces; ++piece) {
      // Only the first sighting is kept: a piece seen at 5.0 and again at 5.3 stays at 5.0.
      if (!had[static_cast<size_t>(piece)] && peer.pieces[lt::piece_index_t(piece)]) had[static_cast<size_t>(piece)] = now;
    }
  }
}

}  // namespace release_day
