/*
 * Runs lighttpd with a generated configuration that redirects requests to another base URL, and
 * counts the redirects in its access log. The constructor returns once the port accepts
 * connections. The log format, a status and a path, is what RedirectsServed reads back in pairs.
 */
#include "swarm/redirect_server.h"

#include <fstream>
#include <stdexcept>

namespace swarm {

RedirectServer::RedirectServer(const std::filesystem::path& folder, const std::string& address, int port,
                               const std::string& targetBaseUrl)
    : m_accessLog(folder / "access.log"), m_address(address), m_port(port) {
  std::filesystem::create_directories(folder / "www");
  const std::filesystem::path config = folder / "lighttpd.conf";
  {
    // The inner scope closes the stream, so the configuration is on disk before lighttpd starts.
    std::ofstream out(config);
    // The pattern takes the path without its leading slash and the target puts one back: "/a/b"
    // goes to the base URL followed by "/a/b".
    out << "server.document-root = \"" << (folder / "www").string() << "\"\n"
        << "server.bind = \"" << address << "\"\n"
        << "server.port = " << port << "\n"
        << "server.modules = (\"mod_redirect\", \"mod_accesslog\")\n"
        << "server.errorlog = \"" << (folder / "lighttpd-error.log").string() << "\"\n"
        << "accesslog.filename = \"" << m_accessLog.string() << "\"\n"
        << "accesslog.format = \"%s %U\"\n"
        << "url.redirect = (\"^/(.*)$\" => \"" << targetBaseUrl << "/$1\")\n"
        << "url.redirect-code = 302\n";
  }
  // -D keeps lighttpd in the foreground, so Stop acts on the server itself.
  m_process = ChildProcess({SWARM_LIGHTTPD, "-D", "-f", config.string()}, folder / "lighttpd.log");
  if (!WaitUntil([&] { return CanConnect(address, port); }, std::chrono::seconds(10))) {
    throw std::runtime_error("lighttpd (redirects) did not start on port " + std::to_string(port));
  }
}

std::string RedirectServer::BaseUrl() const { return "http://" + m_address + ":" + std::to_string(m_port); }

int RedirectServer::RedirectsServed() const {
  std::ifstream log(m_accessLog);
  int redirects = 0;
  std::string status;
  std::string path;
  while (log >> status >> path) {
    if (status == "302") ++redirects;
  }
  return redirects;
}

}  // namespace swarm
