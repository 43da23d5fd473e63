// nginx as the vendor runs it: the server block of deploy/nginx/inst.conf,
// its root moved to a tree's link and its listen address to the test's, with
// an access log of every answer (when it began, the client, the range asked
// for, what was sent).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "swarm/child_process.h"

namespace swarm {

class NginxSite {
 public:
  // Serves `root` on address:port; its files (configuration, logs, pid) in folder.
  NginxSite(const std::filesystem::path& folder, const std::filesystem::path& root, const std::string& address,
            int port);
  std::string BaseUrl() const;
  // Ends nginx, which writes out its log.
  void Stop() { m_process.Stop(); }

  struct Answer {
    double beganAt = 0;  // Unix time, in seconds
    std::string client;  // its address
    std::string path;
    int status = 0;
    int64_t bodyBytes = 0;
    int64_t first = -1;  // the range asked for, -1 without one
    int64_t last = -1;
  };
  // Every answer logged so far.
  std::vector<Answer> Answers() const;
  const std::filesystem::path& AccessLog() const { return m_accessLog; }

 private:
  std::filesystem::path m_accessLog;
  std::string m_address;
  int m_port;
  ChildProcess m_process;
};

}  // namespace swarm
