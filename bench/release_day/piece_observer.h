// Which pieces each client of a crowd had, and since when, seen from
// outside: a libtorrent session on the vendor's server address joins the
// swarm in upload mode (it asks for nothing and offers nothing) and reads
// the piece map of each client it is connected to, which their HAVE
// messages keep current. On the server's address it counts as the server,
// not as a peer, for inst's web-seed floor.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include "release_day/web_seed_pieces.h"

namespace release_day {

class PieceObserver {
 public:
  PieceObserver(const std::string& address, std::shared_ptr<const lt::torrent_info> metainfo,
                const std::filesystem::path& folder);
  ~PieceObserver();
  PieceObserver(const PieceObserver&) = delete;
  PieceObserver& operator=(const PieceObserver&) = delete;

  // Call a few times a second while the crowd runs.
  void Sample();
  const PieceTimes& Times() const { return m_times; }

 private:
  std::unique_ptr<lt::session> m_session;
  lt::torrent_handle m_handle;
  int m_pieces = 0;
  PieceTimes m_times;
};

}  // namespace release_day
