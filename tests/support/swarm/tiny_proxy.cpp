/*
 * Writes a tinyproxy configuration, runs the proxy as a child process and uses its log as the
 * record of what passed through. The constructor returns only when the port accepts connections,
 * and each call of Requests reads the log again from its start.
 */
#include "swarm/tiny_proxy.h"

#include <fstream>
#include <stdexcept>

namespace swarm {

namespace {

// tinyproxy logs each request as "...: Request (file descriptor N): <request line>".
constexpr std::string_view kRequestMark = "Request (file descriptor ";

}  // namespace

TinyProxy::TinyProxy(const std::filesystem::path& folder, const std::string& address, int port)
    : m_log(folder / "tinyproxy.log"), m_address(address), m_port(port) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path config = folder / "tinyproxy.conf";
  {
    // The inner block closes the stream, so the whole configuration is on disk before tinyproxy
    // reads it.
    std::ofstream out(config);
    out << "Port " << port << "\nListen " << address << "\nTimeout 60\nMaxClients 100\n"
        << "LogFile \"" << m_log.string() << "\"\nLogLevel Info\nDisableViaHeader Yes\n";
  }
  // With -d tinyproxy stays in the foreground, so the child held here is the proxy itself and Stop
  // reaches it.
  m_process = ChildProcess({SWARM_TINYPROXY, "-d", "-c", config.string()}, folder / "tinyproxy.out");
  if (!WaitUntil([&] { return CanConnect(address, port); }, std::chrono::seconds(10))) {
    throw std::runtime_error("tinyproxy did not start on " + address + ":" + std::to_string(port));
  }
}

std::string TinyProxy::Url() const { return "http://" + m_address + ":" + std::to_string(m_port); }

std::vector<std::string> TinyProxy::Requests() const {
  std::vector<std::string> requests;
  std::ifstream in(m_log);
  for (std::string line; std::getline(in, line);) {
    const size_t mark = line.find(kRequestMark);
    if (mark == std::string::npos) continue;
    const size_t colon = line.find("): ", mark);
    if (colon != std::string::npos) requests.push_back(line.substr(colon + 3));
  }
  return requests;
}

}  // namespace swarm
