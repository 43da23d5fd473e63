#include "swarm/swarm.h"

#include <stdexcept>

#include "swarm/child_process.h"
#include "swarm/metainfo_maker.h"

namespace swarm {

namespace {

namespace fs = std::filesystem;

constexpr auto kStartTimeout = std::chrono::seconds(60);

// The installer under the torrent's name for the seeders, sharing its bytes.
void LinkOrCopy(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::remove(to);
  std::error_code linkError;
  fs::create_hard_link(from, to, linkError);
  if (linkError) fs::copy_file(from, to);
}

}  // namespace

Swarm::Swarm(SwarmOptions options) : m_options(std::move(options)) {
  fs::create_directories(m_options.folder);
  const std::string& host = m_options.hostAddress;
  const int trackerPort = m_options.trackerPort != 0 ? m_options.trackerPort : FreePort(host);
  const std::string announceUrl = "http://" + host + ":" + std::to_string(trackerPort) + "/announce";
  const int httpPort = m_options.httpPort != 0 ? m_options.httpPort : FreePort(host);
  const std::string serverUrl = "http://" + host + ":" + std::to_string(httpPort);

  const lt::info_hash_t announced =
      m_options.publishArch ? PublishRelease(announceUrl, serverUrl) : MakeOwnRelease(announceUrl);
  m_payloadSha256 = Sha256OfFile(m_payloadFile);

  m_tracker = std::make_unique<TrackerProcess>(m_options.folder / "tracker", host, trackerPort,
                                               std::vector<lt::info_hash_t>{announced});
  m_serverUrl = serverUrl;
  if (m_options.vendorNginx) {
    if (!m_release) throw std::runtime_error("nginx serves a published tree only");
    m_nginx = std::make_unique<NginxSite>(m_options.folder / "nginx", m_release->servedTree, host, httpPort);
  } else {
    ServeWithLighttpd(host, httpPort);
  }
  for (int i = 0; i < m_options.seeders; ++i) AddSeeder(m_options.seederUploadLimit);
}

void Swarm::ServeWithLighttpd(const std::string& host, int port) {
  std::map<std::string, std::string> redirects;
  if (m_options.webSeedRedirect) redirects[m_options.webSeedUrlPath] = *m_options.webSeedRedirect;
  m_http = std::make_unique<HttpServer>(m_options.folder / "http", host, port, m_options.httpKiBPerSecond,
                                        m_options.httpConnectionKiBPerSecond, redirects);
  m_http->Publish(m_options.torrentUrlPath, m_torrentFile);
  if (m_options.signingKey) m_http->Publish(m_options.torrentUrlPath + ".minisig", SignatureFile());
  if (m_options.serveWebSeed && !m_options.webSeedRedirect) {
    m_http->Publish(m_options.webSeedUrlPath, m_release ? m_release->webSeedFile : m_payloadFile);
    // The web seeds the published .torrent files name, of every kept release.
    if (m_release && m_options.serveReleaseFolders) m_http->Publish("/releases", m_release->servedTree / "releases");
  }
}

lt::info_hash_t Swarm::MakeOwnRelease(const std::string& announceUrl) {
  m_payloadFile = m_options.folder / "seed" / m_options.name;
  if (m_options.payloadContent) {
    fs::create_directories(m_payloadFile.parent_path());
    WriteFile(m_payloadFile, std::vector<char>(m_options.payloadContent->begin(), m_options.payloadContent->end()));
  } else {
    MakePayload(m_payloadFile, m_options.payloadSize, m_options.payloadSeed);
  }
  TorrentOptions torrent;
  torrent.trackers = {announceUrl};
  torrent.hybrid = m_options.hybrid;
  torrent.pieceSize = m_options.pieceSize;
  // Programs of tests that run side by side find each other through local
  // service discovery: the same payload must not make them one swarm.
  torrent.tag = m_options.folder.string();
  m_torrentFile = m_options.folder / (m_options.name + ".torrent");
  WriteFile(m_torrentFile, MakeTorrent(m_payloadFile, torrent));
  m_metainfo = std::make_shared<lt::torrent_info>(m_torrentFile.string());
  if (m_options.signingKey) {
    // Signed for the address the program fetches it from.
    const std::string servedName = fs::path(m_options.torrentUrlPath).filename().string();
    MinisignSign(*m_options.signingKey, m_torrentFile, SignatureFile(),
                 ReleaseComment(servedName, m_options.signatureValidFor) + m_options.trustedCommentFields);
  }
  return m_metainfo->info_hashes();
}

lt::info_hash_t Swarm::PublishRelease(const std::string& announceUrl, const std::string& serverUrl) {
  if (!m_options.signingKey) throw std::runtime_error("a published release needs a signing key");
  const fs::path installer = m_options.folder / "installer" / "setup.exe";
  if (m_options.payloadContent) {
    fs::create_directories(installer.parent_path());
    WriteFile(installer, std::vector<char>(m_options.payloadContent->begin(), m_options.payloadContent->end()));
  } else {
    MakePayload(installer, m_options.payloadSize, m_options.payloadSeed);
  }
  PublishRequest request;
  request.secretKey = m_options.signingKey->secretKeyFile;
  request.arch = *m_options.publishArch;
  request.tracker = announceUrl;
  request.server = serverUrl;
  request.installer = installer;
  // The tests' installers are scripts for the Linux build, the Wine runs' may
  // be the 32-bit program as the x64 release: no PE file of the arch.
  request.force = true;
  request.outDir = m_options.folder / "release";
  if (m_options.pieceSize > 0) request.options = {"--piece-kib", std::to_string(m_options.pieceSize / 1024)};
  m_release = Publish(request);

  m_torrentFile = m_release->torrentFile;
  m_metainfo = std::make_shared<lt::torrent_info>(m_torrentFile.string());
  // Seeders find the payload under the torrent's name; the server keeps its own.
  m_payloadFile = m_options.folder / "seed" / m_metainfo->name();
  LinkOrCopy(m_release->webSeedFile, m_payloadFile);
  // The whitelist gets the hash as the vendor sees it printed.
  return lt::info_hash_t(m_release->infoHashV1);
}

Swarm::~Swarm() {
  m_seeders.clear();
  if (m_http) m_http->Stop();
  if (m_nginx) m_nginx->Stop();
  if (m_tracker) m_tracker->Stop();
}

HttpServer& Swarm::Http() {
  if (!m_http) throw std::logic_error("this swarm's server is nginx");
  return *m_http;
}

NginxSite& Swarm::Nginx() {
  if (!m_nginx) throw std::logic_error("this swarm's server is lighttpd");
  return *m_nginx;
}

std::filesystem::path Swarm::SignatureFile() const {
  std::filesystem::path signature = m_torrentFile;
  signature += ".minisig";
  return signature;
}

PeerSession& Swarm::AddSeeder(int uploadLimit) {
  PeerOptions options;
  options.address = m_options.seederSubnet + std::to_string(2 + m_seeders.size());
  options.uploadLimit = uploadLimit;
  auto seeder = std::make_unique<PeerSession>(m_metainfo, m_payloadFile.parent_path(), options);
  if (!seeder->WaitFinished(kStartTimeout)) throw std::runtime_error("seeder " + options.address + " did not check");
  // A peer that connects before the tracker lists every seeder is refused and
  // retried only a minute later: wait for the listing.
  const int wanted = static_cast<int>(m_seeders.size()) + 1;
  int polls = 0;
  const bool listed = WaitUntil(
      [&] {
        if (m_tracker->Seeds(m_metainfo->info_hashes().get_best()) >= wanted) return true;
        if (++polls % 40 == 0) seeder->Reannounce();
        return false;
      },
      kStartTimeout);
  if (!listed) throw std::runtime_error("tracker does not list seeder " + options.address);
  m_seeders.push_back(std::move(seeder));
  return *m_seeders.back();
}

int64_t Swarm::SeedersUploaded() const {
  int64_t total = 0;
  for (const auto& seeder : m_seeders) total += seeder->PayloadUploaded();
  return total;
}

}  // namespace swarm
