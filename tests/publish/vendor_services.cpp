/*
 * Starts the tracker and the seeding box as child processes, and each constructor returns only
 * once its port accepts connections. VendorTracker keeps a whitelist and a reload script in its
 * folder; PublishOptions passes both paths to scripts/publish, while Reload runs the same script
 * directly. The script contains the tracker's process id, so it can be written only after the
 * start. Announces and scrapes go over HTTP and show what the tracker currently accepts and
 * counts.
 */
#include "vendor_services.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "publish_sandbox.h"
#include "swarm/http_get.h"

namespace publish_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


void AwaitPort(const std::string& address, int port, const std::string& what) {
  if (!swarm::WaitUntil([&] { return swarm::CanConnect(address, port); }, 20s)) {
    throw std::runtime_error(what + " did not start on port " + std::to_string(port));
  }
}

// Each pair of hex digits becomes one escaped byte: "1a2b" gives "%1a%2b". The length must be
// even; a 40-digit info hash gives 60 characters.
std::string PercentEncoded(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) out += "%" + hex.substr(i, 2);
  return out;
}

}  // namespace

VendorTracker::VendorTracker(const fs::path& folder)
    : m_folder(folder), m_whitelist(folder / "whitelist"), m_reload(folder / "reload"),
      m_port(swarm::FreePort("127.0.0.1")) {
  fs::create_directories(folder);
  // Creates an empty file, so the list named by -w exists before the tracker starts.
  std::ofstream(m_whitelist).flush();
  // opentracker chroots into the folder and drops to nobody before it reads the list.
  fs::permissions(folder, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
  const std::string port = std::to_string(m_port);
  // The whitelist is named relative to the folder because the tracker opens it from inside its
  // chroot. TCP (-p) and UDP (-P) share one port number.
  m_process = swarm::ChildProcess({PUBLISH_TEST_OPENTRACKER, "-i", "127.0.0.1", "-p", port, "-P", port, "-d",
                                   folder.string(), "-w", "whitelist"},
                                  folder / "opentracker.log");
  AwaitPort("127.0.0.1", m_port, "opentracker");
  std::ofstream(m_reload) << "#!/bin/sh\nkill -HUP " << m_process.Pid() << "\n";
  // Reload runs the file itself as a program, so it needs the execute bit.
  fs::permissions(m_reload, fs::perms::owner_all, fs::perm_options::add);
}

std::string VendorTracker::AnnounceUrl() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/announce"; }

std::vector<std::string> VendorTracker::PublishOptions() const {
  return {"--whitelist", m_whitelist.string(), "--tracker-reload", m_reload.string()};
}

bool VendorTracker::AnnounceLeecher(const std::string& infoHashHex, int port) const {
  const std::string url = AnnounceUrl() + "?info_hash=" + PercentEncoded(infoHashHex) +
                          "&peer_id=-TT0001-000000000000&port=" + std::to_string(port) +
                          "&uploaded=0&downloaded=0&left=1000&compact=1&event=started";
  const auto body = swarm::HttpGet(url);
  // A tracker refuses in an ordinary answer whose bencoded body holds a "failure reason", so the
  // text is searched. No answer at all also gives false.
  return body && body->find("failure") == std::string::npos;
}

int VendorTracker::Seeders(const std::string& infoHashHex) const {
  const auto body = swarm::HttpGet("http://127.0.0.1:" + std::to_string(m_port) +
                                   "/scrape?info_hash=" + PercentEncoded(infoHashHex));
  std::smatch complete;
  // In the bencoded answer "8:completei3e" means three seeders. The length prefix keeps the
  // pattern from matching inside "10:incomplete", which counts the leechers.
  if (!body || !std::regex_search(*body, complete, std::regex("8:completei([0-9]+)e"))) return -1;
  return std::stoi(complete[1]);
}

void VendorTracker::AlsoReload(const VendorTracker& other) {
  // Appended after this tracker's own reload, with the copy ahead of the signal so that the other
  // tracker reads the new list. The process id is fixed here, so the other tracker must keep
  // running as the same process.
  std::ofstream(m_reload, std::ios::app) << "cp " << m_whitelist.string() << " " << other.m_whitelist.string()
                                         << "\nkill -HUP " << other.m_process.Pid() << "\n";
}

bool VendorTracker::AwaitRefusal(const std::string& infoHashHex) const {
  // Each try is a real announce, so the tracker may count a leecher until it refuses. The tracker
  // must be running, since a missing answer looks like a refusal too.
  return swarm::WaitUntil([&] { return !AnnounceLeecher(infoHashHex, 40009); }, 20s);
}

void VendorTracker::Reload() const { swarm::RunProgram({m_reload.string()}, m_folder / "reload.log"); }

SeedingBox::SeedingBox(const fs::path& log, const fs::path& outDir, const std::string& address, int port,
                       const std::vector<std::string>& more)
    : m_address(address), m_port(port) {
  std::vector<std::string> argv = {PUBLISH_TEST_SEEDING_BOX, "--listen-port", std::to_string(port),
                                   "--listen-address", address, "--poll-seconds", "0.5"};
  argv.insert(argv.end(), more.begin(), more.end());
  // The link itself is passed, not the tree it names at this moment, and it comes after the extra
  // options.
  argv.push_back((outDir / "current").string());
  m_process = swarm::ChildProcess(argv, log);
  AwaitPort(address, port, "the seeding box");
}

}  // namespace publish_test
