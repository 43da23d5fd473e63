/*
 * Makes the .torrent of a file on disk and adds it to a new libtorrent session bound to a loopback
 * port of the system's choice. The .torrent has to be written first, because the session's
 * metainfo is loaded from it.
 */
#include "swarm/paused_download.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>

#include "swarm/metainfo_maker.h"

namespace swarm {

PausedDownload AdmitPaused(const std::filesystem::path& download, const std::filesystem::path& torrentFile) {
  WriteFile(torrentFile, MakeTorrent(download, {}));
  lt::settings_pack quiet;
  for (const auto setting : {lt::settings_pack::enable_upnp, lt::settings_pack::enable_natpmp,
                             lt::settings_pack::enable_lsd, lt::settings_pack::enable_dht})
    quiet.set_bool(setting, false);
  quiet.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
  PausedDownload admitted;
  admitted.session = std::make_unique<lt::session>(lt::session_params(quiet, {}));
  lt::add_torrent_params params;
  params.ti = std::make_shared<lt::torrent_info>(torrentFile.string());
  // The torrent's name is the file's name, so its parent folder is where libtorrent looks for it.
  params.save_path = download.parent_path().string();
  params.flags |= lt::torrent_flags::paused;
  // An auto-managed torrent could be resumed by libtorrent's queue.
  params.flags &= ~lt::torrent_flags::auto_managed;
  admitted.torrent = admitted.session->add_torrent(std::move(params));
  return admitted;
}

}  // namespace swarm
