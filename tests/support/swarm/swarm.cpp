#include "swarm/swarm.h"

#include <stdexcept>

#include "swarm/child_process.h"
#include "swarm/metainfo_maker.h"

namespace swarm {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(60);

}  // namespace

Swarm::Swarm(SwarmOptions options) : m_options(std::move(options)) {
  namespace fs = std::filesystem;
  fs::create_directories(m_options.folder);
  m_payloadFile = m_options.folder / "seed" / m_options.name;
  if (m_options.payloadContent) {
    fs::create_directories(m_payloadFile.parent_path());
    WriteFile(m_payloadFile, std::vector<char>(m_options.payloadContent->begin(), m_options.payloadContent->end()));
  } else {
    MakePayload(m_payloadFile, m_options.payloadSize, m_options.payloadSeed);
  }
  m_payloadSha256 = Sha256OfFile(m_payloadFile);

  const std::string& host = m_options.hostAddress;
  const int trackerPort = m_options.trackerPort != 0 ? m_options.trackerPort : FreePort(host);
  const std::string announceUrl = "http://" + host + ":" + std::to_string(trackerPort) + "/announce";
  TorrentOptions torrent;
  torrent.trackers = {announceUrl};
  torrent.hybrid = m_options.hybrid;
  torrent.pieceSize = m_options.pieceSize;
  m_torrentFile = m_options.folder / (m_options.name + ".torrent");
  WriteFile(m_torrentFile, MakeTorrent(m_payloadFile, torrent));
  m_metainfo = std::make_shared<lt::torrent_info>(m_torrentFile.string());
  if (m_options.signingKey) MinisignSign(*m_options.signingKey, m_torrentFile, SignatureFile(), "inst test metainfo");

  m_tracker = std::make_unique<TrackerProcess>(m_options.folder / "tracker", host, trackerPort,
                                               std::vector<lt::info_hash_t>{m_metainfo->info_hashes()});
  const int httpPort = m_options.httpPort != 0 ? m_options.httpPort : FreePort(host);
  m_http = std::make_unique<HttpServer>(m_options.folder / "http", host, httpPort, m_options.httpKiBPerSecond,
                                        m_options.httpConnectionKiBPerSecond);
  m_http->Publish(m_options.torrentUrlPath, m_torrentFile);
  if (m_options.signingKey) m_http->Publish(m_options.torrentUrlPath + ".minisig", SignatureFile());
  m_http->Publish(m_options.webSeedUrlPath, m_payloadFile);

  for (int i = 0; i < m_options.seeders; ++i) AddSeeder(m_options.seederUploadLimit);
}

Swarm::~Swarm() {
  m_seeders.clear();
  if (m_http) m_http->Stop();
  if (m_tracker) m_tracker->Stop();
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
