// Debian's tinyproxy: a plain HTTP proxy on one address, which logs the
// request line of everything it carries.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "swarm/child_process.h"

namespace swarm {

class TinyProxy {
 public:
  TinyProxy(const std::filesystem::path& folder, const std::string& address, int port);
  void Stop() { m_process.Stop(); }

  // "http://address:port", as http_proxy takes it.
  std::string Url() const;
  // The request lines it has received so far ("GET http://host:port/path HTTP/1.1").
  std::vector<std::string> Requests() const;

 private:
  std::filesystem::path m_log;
  std::string m_address;
  int m_port;
  ChildProcess m_process;
};

}  // namespace swarm
