/*
 * Runs aria2c over the payload a swarm already holds and returns once the swarm's tracker counts
 * one seed more. The count is read before the process starts, because the wait is for a rise over
 * it: with 2 seeds listed before, it waits for 3.
 */
#include "swarm/tcp_only_seeder.h"

#include <stdexcept>
#include <string>

namespace swarm {

namespace {
constexpr auto kListedTimeout = std::chrono::seconds(60);
}  // namespace

TcpOnlySeeder::TcpOnlySeeder(Swarm& swarm, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const int seedsBefore = swarm.Tracker().Seeds(swarm.Metainfo()->info_hashes().get_best());
  m_port = FreePort("127.0.0.1");
  const std::string port = std::to_string(m_port);
  // The integrity check hashes the payload already in the swarm's folder, so aria2c starts as a
  // seed. A seed ratio of 0.0 keeps it seeding however much it has uploaded.
  m_process = ChildProcess({SWARM_ARIA2C, "--dir=" + swarm.PayloadFile().parent_path().string(),
                            "--check-integrity=true", "--seed-ratio=0.0", "--listen-port=" + port,
                            "--enable-dht=true", "--dht-listen-port=" + port, "--enable-dht6=false",
                            "--dht-file-path=" + (folder / "dht.dat").string(), "--bt-enable-lpd=false",
                            "--enable-peer-exchange=false", "--summary-interval=0", "--console-log-level=warn",
                            "--no-conf=true", "--allow-overwrite=false", swarm.TorrentFile().string()},
                           folder / "aria2c.log");
  const bool listed = swarm.Tracker().WaitForSeeds(swarm.Metainfo()->info_hashes(), seedsBefore + 1, kListedTimeout);
  if (!listed) throw std::runtime_error("the tracker does not list aria2c on port " + port);
}

}  // namespace swarm
