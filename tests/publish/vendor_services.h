// The vendor's services as README sets them up, for the publish tests, each a
// real program on loopback: opentracker reading the whitelist scripts/publish
// writes (a reload is its SIGHUP) and scripts/seeding-box seeding the tree
// (nginx with the vendor's server block: swarm/nginx_site.h). Use only inside
// a private network namespace.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "swarm/child_process.h"

namespace publish_test {

class VendorTracker {
 public:
  explicit VendorTracker(const std::filesystem::path& folder);
  std::string AnnounceUrl() const;
  const std::filesystem::path& Whitelist() const { return m_whitelist; }
  // The options that have scripts/publish write the whitelist and reload this tracker.
  std::vector<std::string> PublishOptions() const;
  // A client that announces as downloading the release (left > 0), so the tracker counts a leecher.
  bool AnnounceLeecher(const std::string& infoHashHex, int port) const;
  // The seeders the tracker counts for the release (scrape), or -1.
  int Seeders(const std::string& infoHashHex) const;
  // Has the tracker read its whitelist again.
  void Reload() const;
  // The reload also copies the whitelist to the other tracker and reloads it,
  // as a vendor's script does for a backup tracker.
  void AlsoReload(const VendorTracker& other);
  // Waits until the tracker refuses announces of the release.
  bool AwaitRefusal(const std::string& infoHashHex) const;
  void Stop() { m_process.Stop(); }

 private:
  std::filesystem::path m_folder;
  std::filesystem::path m_whitelist;
  std::filesystem::path m_reload;  // a script: the vendor's reload command
  int m_port;
  swarm::ChildProcess m_process;
};

class SeedingBox {
 public:
  // scripts/seeding-box on address:port, looking at the list every half second.
  SeedingBox(const std::filesystem::path& log, const std::filesystem::path& outDir, const std::string& address,
             int port, const std::vector<std::string>& more = {});
  std::string Address() const { return m_address + ":" + std::to_string(m_port); }
  void Stop() { m_process.Stop(); }
  bool Running() const { return m_process.Running(); }

 private:
  std::string m_address;
  int m_port;
  swarm::ChildProcess m_process;
};

}  // namespace publish_test
