// A plain libtorrent session on its own loopback address: a seed of the
// fixture, or a leecher that a test points at the engine.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

namespace swarm {

struct PeerOptions {
  std::string address = "127.0.0.2";
  int uploadLimit = 0;  // bytes per second, 0: none
};

class PeerSession {
 public:
  PeerSession(std::shared_ptr<const lt::torrent_info> metainfo, const std::filesystem::path& folder,
              const PeerOptions& options);
  ~PeerSession();

  // Checked and seeding, or finished for a leecher.
  bool WaitFinished(std::chrono::milliseconds timeout) const;
  lt::torrent_status Status() const { return m_handle.status(); }
  int64_t PayloadUploaded() const { return Status().total_payload_upload; }
  int ListenPort() const { return m_session->listen_port(); }
  const std::string& Address() const { return m_address; }
  // Connects the torrent to a peer directly, without the tracker.
  void ConnectTo(const std::string& address, int port) const;
  void Reannounce() const { m_handle.force_reannounce(0, -1, lt::torrent_handle::ignore_min_interval); }
  lt::session& Session() { return *m_session; }

 private:
  std::string m_address;
  std::unique_ptr<lt::session> m_session;
  lt::torrent_handle m_handle;
};

// Puts every peer into the global peer class: loopback peers are otherwise
// local and exempt from rate limits.
void RateLimitLoopbackPeers(lt::session& session);

}  // namespace swarm
