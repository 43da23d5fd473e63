// lighttpd on a port of its address serving a folder, Range requests included (the
// web seed depends on them), with an access log of the bytes it sent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "swarm/child_process.h"

namespace swarm {

class HttpServer {
 public:
  // kibPerSecond > 0 caps the whole server's sending rate, connectionKiBPerSecond > 0 each connection's.
  // redirects answers a request for each url path with a 302 to its location.
  HttpServer(const std::filesystem::path& folder, const std::string& address, int port, int kibPerSecond = 0,
             int connectionKiBPerSecond = 0, const std::map<std::string, std::string>& redirects = {});
  void Stop() { m_process.Stop(); }

  std::string BaseUrl() const;
  // Makes the file reachable at urlPath ("/a/b.exe"), linked, not copied.
  void Publish(const std::string& urlPath, const std::filesystem::path& file) const;
  // Bytes of the file sent for urlPath so far, from the access log: bodies of
  // successful answers only, not those of errors (a 404's page).
  int64_t BytesServed(const std::string& urlPath) const;

 private:
  std::filesystem::path m_root;
  std::filesystem::path m_accessLog;
  std::string m_address;
  int m_port;
  ChildProcess m_process;
};

}  // namespace swarm
