// A whole swarm on loopback: payload and its .torrent (optionally signed, or
// the release tree that scripts/publish makes), opentracker, lighttpd serving
// the .torrent, its signature and the payload, and seeding sessions each on
// its own 127.0.0.x address (or on the addresses the options name). Everything
// it starts it ends by pid. Use only inside a private network namespace.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <libtorrent/torrent_info.hpp>

#include "swarm/http_server.h"
#include "swarm/minisign_tool.h"
#include "swarm/nginx_site.h"
#include "swarm/peer_session.h"
#include "swarm/publish_script.h"
#include "swarm/tracker_process.h"

namespace swarm {

inline constexpr int64_t kMiB = 1024 * 1024;

struct SwarmOptions {
  std::filesystem::path folder;  // the swarm's own sandbox
  std::string name = "VI2011_x64.exe";  // the torrent's name and the payload's file name
  int64_t payloadSize = 4 * kMiB;
  uint32_t payloadSeed = 1;
  // When set, the payload's bytes as given (payloadSize and payloadSeed unused).
  std::optional<std::string> payloadContent;
  bool hybrid = false;
  int pieceSize = 0;
  int seeders = 0;
  int seederUploadLimit = 0;  // bytes per second for each seeder, 0: none
  int httpKiBPerSecond = 0;   // the HTTP server's (web seed's) rate cap, 0: none
  int httpConnectionKiBPerSecond = 0;  // the same cap for each connection, 0: none
  // Tracker and HTTP server listen here; seeder n (from 0) on seederSubnet + (2 + n).
  // Addresses outside 127/8 must already be local (on an interface of the namespace).
  std::string hostAddress = "127.0.0.1";
  std::string seederSubnet = "127.0.0.";
  // 0: free ports. The built program's fixed addresses are 6969 and 8080.
  int trackerPort = 0;
  int httpPort = 0;
  std::string torrentUrlPath = "/download/torrents/VI2011_x64.exe.torrent";
  std::string webSeedUrlPath = "/VI2011/VI2011_X64.EXE";
  // When set, <torrent>.minisig is made with this key and served beside it.
  std::optional<MinisignKey> signingKey;
  // How long the signature stays valid (negative: it has expired).
  std::chrono::seconds signatureValidFor = std::chrono::hours(24);
  // Fields added to the signature's trusted comment ("\tfloor:0").
  std::string trustedCommentFields;
  // When set ("x64" or "x86"), scripts/publish makes the release with
  // signingKey (required): its .torrent, signature and web seed are served,
  // and the tracker's whitelist holds the info hash it printed. name, hybrid
  // and signatureValidFor are then the script's, and pieceSize its
  // --piece-kib (0: the script's own). The files are
  // served through the tree's link, so a later publish into the same folder
  // changes what is served as it would for a vendor.
  std::optional<std::string> publishArch;
  // false: neither the program's web seed nor the ones published .torrent files name.
  bool serveWebSeed = true;
  // false: of the web seeds only the program's own, not those of the
  // published .torrent files (OUTDIR/current/releases/).
  bool serveReleaseFolders = true;
  // When set, the web seed's path answers with a redirect to this address
  // instead of the payload.
  std::optional<std::string> webSeedRedirect;
  // The published tree served as the vendor serves it, by nginx with the
  // server block of deploy/nginx/inst.conf, in place of lighttpd; needs
  // publishArch, and leaves out the options of lighttpd's serving above.
  bool vendorNginx = false;
};

class Swarm {
 public:
  explicit Swarm(SwarmOptions options);
  ~Swarm();

  // Starts one more seeding session on the next 127.0.0.x address and waits
  // until it is checked and the tracker lists it.
  PeerSession& AddSeeder(int uploadLimit = 0);
  void StopSeeders() { m_seeders.clear(); }

  const std::filesystem::path& PayloadFile() const { return m_payloadFile; }
  const std::string& PayloadSha256() const { return m_payloadSha256; }
  const std::filesystem::path& TorrentFile() const { return m_torrentFile; }
  std::filesystem::path SignatureFile() const;
  std::shared_ptr<const lt::torrent_info> Metainfo() const { return m_metainfo; }
  // What scripts/publish made, in the published mode.
  const std::optional<PublishedRelease>& Release() const { return m_release; }
  const SwarmOptions& Options() const { return m_options; }

  std::string AnnounceUrl() const { return m_tracker->AnnounceUrl(); }
  std::string TorrentUrl() const { return m_serverUrl + m_options.torrentUrlPath; }
  std::string WebSeedUrl() const { return m_serverUrl + m_options.webSeedUrlPath; }

  TrackerProcess& Tracker() { return *m_tracker; }
  // lighttpd; throws with vendorNginx.
  HttpServer& Http();
  // nginx; throws without vendorNginx.
  NginxSite& Nginx();
  std::vector<std::unique_ptr<PeerSession>>& Seeders() { return m_seeders; }
  // Payload bytes all seeders have uploaded so far.
  int64_t SeedersUploaded() const;

 private:
  // The payload, its .torrent and signature; the info hash for the tracker.
  lt::info_hash_t MakeOwnRelease(const std::string& announceUrl);
  lt::info_hash_t PublishRelease(const std::string& announceUrl, const std::string& serverUrl);
  void ServeWithLighttpd(const std::string& host, int port);

  SwarmOptions m_options;
  std::filesystem::path m_payloadFile;
  std::string m_payloadSha256;
  std::filesystem::path m_torrentFile;
  std::shared_ptr<const lt::torrent_info> m_metainfo;
  std::optional<PublishedRelease> m_release;
  std::unique_ptr<TrackerProcess> m_tracker;
  std::string m_serverUrl;
  std::unique_ptr<HttpServer> m_http;
  std::unique_ptr<NginxSite> m_nginx;
  std::vector<std::unique_ptr<PeerSession>> m_seeders;
};

}  // namespace swarm
