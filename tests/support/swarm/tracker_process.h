// Debian's opentracker on a loopback port, answering for whitelisted torrents.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <libtorrent/info_hash.hpp>

#include "swarm/child_process.h"

namespace swarm {

class TrackerProcess {
 public:
  // Starts opentracker chrooted in folder, with a whitelist of the given
  // torrents inside it (it chroots before it reads the list).
  TrackerProcess(const std::filesystem::path& folder, const std::string& address, int port,
                 const std::vector<lt::info_hash_t>& whitelist);
  void Stop() { m_process.Stop(); }
  // scripts/publish's options that put a release on this tracker's whitelist
  // before the switch, as a vendor's config does.
  std::vector<std::string> PublishOptions() const;

  std::string AnnounceUrl() const;
  // The number of seeds the tracker lists for the v1 hash (scrape), or -1.
  int Seeds(const lt::sha1_hash& infoHash) const;
  // Waits until the tracker lists at least `count` seeds.
  bool WaitForSeeds(const lt::info_hash_t& infoHash, int count, std::chrono::milliseconds timeout) const;

 private:
  std::filesystem::path m_whitelist;
  std::filesystem::path m_reload;
  std::string m_address;
  int m_port;
  ChildProcess m_process;
};

}  // namespace swarm
