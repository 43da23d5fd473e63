/*
 * Runs nginx on the vendor's server block with the root and listen address replaced, and turns its
 * access log into records. The constructor writes two configuration files, starts the process and
 * returns once the port accepts connections. The log format and the parser in Answers belong
 * together: fields are split at white space and read in a fixed order.
 */
#include "swarm/nginx_site.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "swarm/child_process.h"

namespace swarm {

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, which the constructor's check of the
// directives then rejects.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The log's fields, one answer a line; "-" where a request had no range.
constexpr char kLogFormat[] = "'$msec $request_time $remote_addr $status $body_bytes_sent $uri $http_range'";

}  // namespace

NginxSite::NginxSite(const fs::path& folder, const fs::path& root, const std::string& address, int port)
    : m_accessLog(folder / "access.log"), m_address(address), m_port(port) {
  fs::create_directories(folder / "temp");
  std::string site = ReadText(SWARM_NGINX_SITE);
  const std::string listen = "listen " + address + ":" + std::to_string(port) + ";";
  // regex_replace returns its input unchanged when nothing matches, so without this check nginx
  // could run with the vendor's own port or root.
  if (site.find("listen 80;") == std::string::npos || site.find("root /srv/inst/current;") == std::string::npos) {
    throw std::runtime_error("the vendor's server block no longer says 'listen 80;' and 'root /srv/inst/current;'");
  }
  site = std::regex_replace(site, std::regex("root /srv/inst/current;"), "root " + root.string() + ";");
  site = std::regex_replace(site, std::regex("listen 80;"), listen);
  // The temporary stream closes at the end of the statement, so the file is complete before nginx
  // reads it.
  std::ofstream(folder / "inst.conf") << site;
  const std::string temp = (folder / "temp").string();
  // What Debian's nginx.conf around the site holds, as far as it matters here.
  std::ofstream(folder / "nginx.conf")
      << "daemon off;\nworker_processes 1;\npid " << (folder / "nginx.pid").string() << ";\nerror_log "
      << (folder / "error.log").string() << ";\nevents { worker_connections 4096; }\nhttp {\n"
      << "  sendfile on;\n  tcp_nopush on;\n  log_format answers " << kLogFormat << ";\n  access_log "
      << m_accessLog.string() << " answers;\n  client_body_temp_path " << temp << ";\n  proxy_temp_path " << temp
      << ";\n  fastcgi_temp_path " << temp << ";\n  uwsgi_temp_path " << temp << ";\n  scgi_temp_path " << temp
      << ";\n  include " << (folder / "inst.conf").string() << ";\n}\n";
  // With "daemon off" nginx stays in the foreground, so the child process held here is nginx
  // itself and Stop reaches it.
  m_process = ChildProcess({SWARM_NGINX, "-c", (folder / "nginx.conf").string()}, folder / "nginx.log");
  if (!WaitUntil([&] { return CanConnect(address, port); }, std::chrono::seconds(20))) {
    throw std::runtime_error("nginx did not start on port " + std::to_string(port) + ": " +
                             ReadText(folder / "error.log"));
  }
}

std::string NginxSite::BaseUrl() const { return "http://" + m_address + ":" + std::to_string(m_port); }

std::vector<NginxSite::Answer> NginxSite::Answers() const {
  std::vector<Answer> answers;
  std::ifstream log(m_accessLog);
  // Only a range with both ends matches; "-" or "bytes=100-" leaves first and last at -1.
  static const std::regex range("bytes=([0-9]+)-([0-9]+)");
  for (std::string line; std::getline(log, line);) {
    std::istringstream fields(line);
    Answer answer;
    double ended = 0;
    double took = 0;
    std::string rangeText;
    if (!(fields >> ended >> took >> answer.client >> answer.status >> answer.bodyBytes >> answer.path >> rangeText)) {
      continue;
    }
    // nginx logs a request when it ends: logged at 1000.5 after 0.5 seconds, it began at 1000.0.
    answer.beganAt = ended - took;
    std::smatch match;
    if (std::regex_match(rangeText, match, range)) {
      answer.first = std::stoll(match[1]);
      answer.last = std::stoll(match[2]);
    }
    answers.push_back(answer);
  }
  return answers;
}

}  // namespace swarm
