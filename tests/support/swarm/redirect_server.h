// lighttpd on a port of its address answering every request with an HTTP
// 302 to the same path on another server, as a CDN front or an HTTP-to-HTTPS
// move does: a web seed behind it is fetched from the other host.
#pragma once

#include <filesystem>
#include <string>

#include "swarm/child_process.h"

namespace swarm {

class RedirectServer {
 public:
  // targetBaseUrl: "http://198.18.0.1:8080", without a trailing '/'.
  RedirectServer(const std::filesystem::path& folder, const std::string& address, int port,
                 const std::string& targetBaseUrl);
  void Stop() { m_process.Stop(); }

  std::string BaseUrl() const;
  // The redirects answered so far, from the access log.
  int RedirectsServed() const;

 private:
  std::filesystem::path m_accessLog;
  std::string m_address;
  int m_port;
  ChildProcess m_process;
};

}  // namespace swarm
