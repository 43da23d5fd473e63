// aria2c seeding a swarm's payload: a BitTorrent client that speaks TCP only,
// as many users' clients do. Its DHT socket takes the UDP port of the same
// number as its TCP port, so a uTP connect there is swallowed, not refused.
#pragma once

#include <chrono>
#include <filesystem>

#include "swarm/child_process.h"
#include "swarm/swarm.h"

namespace swarm {

class TcpOnlySeeder {
 public:
  // Checks the swarm's payload and seeds it on a free loopback port; throws
  // when the tracker does not list it in time.
  TcpOnlySeeder(Swarm& swarm, const std::filesystem::path& folder);
  ~TcpOnlySeeder() { m_process.Stop(); }
  TcpOnlySeeder(const TcpOnlySeeder&) = delete;
  TcpOnlySeeder& operator=(const TcpOnlySeeder&) = delete;

  int Port() const { return m_port; }

 private:
  int m_port = 0;
  ChildProcess m_process;
};

}  // namespace swarm
