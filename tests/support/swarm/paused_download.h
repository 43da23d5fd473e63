// A finished download held by a session of its own, paused and without
// network features, so that the engine can name it without fetching anything.
#pragma once

#include <filesystem>
#include <memory>

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

namespace swarm {

struct PausedDownload {
  std::unique_ptr<lt::session> session;
  lt::torrent_handle torrent;
};

// Writes torrentFile for download (already in place) and adds it, paused.
PausedDownload AdmitPaused(const std::filesystem::path& download, const std::filesystem::path& torrentFile);

}  // namespace swarm
