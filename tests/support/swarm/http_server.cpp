/*
 * Runs lighttpd as a child process on a generated configuration and returns from the constructor
 * once the port accepts connections. Publish puts links under the document root, and BytesServed
 * adds up what the access log records for a path. The log format written by the constructor and
 * the parsing in BytesServed must change together.
 */
#include "swarm/http_server.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace swarm {

namespace {

// A url path as a whole-path regular expression of lighttpd's.
std::string PathPattern(const std::string& urlPath) {
  // The anchors make the whole path match and the backslashes keep special characters literal:
  // "/a/b.exe" becomes "^/a/b\.exe$".
  std::string pattern = "^";
  for (const char c : urlPath) {
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

}  // namespace

HttpServer::HttpServer(const std::filesystem::path& folder, const std::string& address, int port, int kibPerSecond,
                       int connectionKiBPerSecond, const std::map<std::string, std::string>& redirects)
    : m_root(folder / "www"), m_accessLog(folder / "access.log"), m_address(address), m_port(port) {
  std::filesystem::create_directories(m_root);
  const std::filesystem::path config = folder / "lighttpd.conf";
  {
    // The inner block closes the stream, so the configuration is on disk in full before lighttpd
    // starts and reads it.
    std::ofstream out(config);
    out << "server.document-root = \"" << m_root.string() << "\"\n"
        << "server.bind = \"" << address << "\"\n"
        << "server.port = " << port << "\n"
        << "server.modules = (\"mod_accesslog\", \"mod_redirect\")\n"
        << "server.errorlog = \"" << (folder / "lighttpd-error.log").string() << "\"\n"
        << "accesslog.filename = \"" << m_accessLog.string() << "\"\n"
        << "accesslog.format = \"%s %b %U\"\n"
        << "mimetype.assign = (\"\" => \"application/octet-stream\")\n";
    if (kibPerSecond > 0) out << "server.kbytes-per-second = " << kibPerSecond << "\n";
    if (connectionKiBPerSecond > 0) out << "connection.kbytes-per-second = " << connectionKiBPerSecond << "\n";
    if (!redirects.empty()) {
      out << "url.redirect-code = 302\nurl.redirect = (";
      for (const auto& [urlPath, location] : redirects) {
        out << "\"" << PathPattern(urlPath) << "\" => \"" << location << "\", ";
      }
      out << ")\n";
    }
  }
  // -D keeps lighttpd in the foreground, so the pid held by m_process is the server's own. If the
  // wait below fails, the exception destroys m_process, which stops it.
  m_process = ChildProcess({SWARM_LIGHTTPD, "-D", "-f", config.string()}, folder / "lighttpd.log");
  if (!WaitUntil([&] { return CanConnect(address, port); }, std::chrono::seconds(10))) {
    throw std::runtime_error("lighttpd did not start on port " + std::to_string(port));
  }
}

std::string HttpServer::BaseUrl() const { return "http://" + m_address + ":" + std::to_string(m_port); }

void HttpServer::Publish(const std::string& urlPath, const std::filesystem::path& file) const {
  // The leading slash has to go, because joining an absolute path would replace m_root altogether.
  const std::filesystem::path target = m_root / std::filesystem::path(urlPath).relative_path();
  std::filesystem::create_directories(target.parent_path());
  // create_symlink fails on an existing name. Publishing again removes just the old link, not the
  // file behind it.
  std::filesystem::remove(target);
  // A relative target would be resolved from the link's own folder, hence the absolute path.
  std::filesystem::create_symlink(std::filesystem::absolute(file), target);
}

int64_t HttpServer::BytesServed(const std::string& urlPath) const {
  std::ifstream log(m_accessLog);
  int64_t total = 0;
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream fields(line);
    std::string status;
    std::string bytes;
    std::string path;
    // A "-" stands where no byte count was logged, and stoll would throw on it. For one path,
    // lines with 206 1000, 200 500 and 404 345 add up to 1500.
    if (!(fields >> status >> bytes >> path) || path != urlPath || !status.starts_with('2') || bytes == "-") continue;
    total += std::stoll(bytes);
  }
  return total;
}

}  // namespace swarm
