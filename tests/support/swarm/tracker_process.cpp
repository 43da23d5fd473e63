/*
 * Runs opentracker on a whitelist written before it starts, and learns its seed counts through
 * HTTP scrapes. The constructor waits for the port to accept connections, then writes a reload
 * script around the running process's pid; PublishOptions hands out that script and the
 * whitelist's path. WaitForSeeds polls Seeds until the count is reached or time runs out.
 */
#include "swarm/tracker_process.h"


#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/sha1_hash.hpp>

#include "swarm/http_get.h"

namespace swarm {

namespace {

// Escapes every byte, printable or not, so a 20-byte hash becomes 60 characters. The cast stops a
// negative char from being sign-extended: 0xAB gives "%AB", where the extended value would be cut
// to "%FF".
std::string UrlEncodeBytes(const lt::sha1_hash& hash) {
  std::string out;
  for (const char c : hash) {
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
    out += escaped;
  }
  return out;
}

}  // namespace

TrackerProcess::TrackerProcess(const std::filesystem::path& folder, const std::string& address, int port,
                               const std::vector<lt::info_hash_t>& whitelist)
    : m_whitelist(folder / "whitelist"), m_reload(folder / "reload"), m_address(address), m_port(port) {
  std::filesystem::create_directories(folder);
  {
    std::ofstream list(m_whitelist);
    // A hybrid torrent announces its v1 hash and its truncated v2 hash.
    for (const lt::info_hash_t& hashes : whitelist) {
      if (hashes.has_v1()) list << hashes.v1 << '\n';
      if (hashes.has_v2()) list << hashes.get(lt::protocol_version::V2) << '\n';
    }
  }
  // Lets a process running as another user enter the folder and list it.
  std::filesystem::permissions(folder, std::filesystem::perms::others_exec | std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  const std::string portText = std::to_string(port);
  // The whitelist is named relative to the folder, which is opentracker's root once it has
  // chrooted. TCP and UDP share one port number.
  m_process = ChildProcess({SWARM_OPENTRACKER, "-i", address, "-p", portText, "-P", portText, "-d", folder.string(),
                            "-w", "whitelist"},
                           folder / "opentracker.log");
  if (!WaitUntil([&] { return CanConnect(address, port); }, std::chrono::seconds(10))) {
    throw std::runtime_error("opentracker did not start on port " + portText);
  }
  // Written only now because it needs the pid. The temporary stream closes at the end of the
  // statement, before the script is made executable.
  std::ofstream(m_reload) << "#!/bin/sh\nkill -HUP " << m_process.Pid() << "\n";
  std::filesystem::permissions(m_reload, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

std::vector<std::string> TrackerProcess::PublishOptions() const {
  return {"--whitelist", m_whitelist.string(), "--tracker-reload", m_reload.string()};
}

std::string TrackerProcess::AnnounceUrl() const {
  return "http://" + m_address + ":" + std::to_string(m_port) + "/announce";
}

int TrackerProcess::Seeds(const lt::sha1_hash& infoHash) const {
  const auto body = HttpGet("http://" + m_address + ":" + std::to_string(m_port) +
                            "/scrape?info_hash=" + UrlEncodeBytes(infoHash));
  if (!body) return -1;
  lt::error_code ec;
  const lt::bdecode_node root = lt::bdecode(*body, ec);
  if (ec) return -1;
  const lt::bdecode_node files = root.dict_find_dict("files");
  // A reply without an entry for the hash means 0 seeds, while -1 is kept for a failed request or
  // an undecodable body. Only one hash was asked for, so the first entry is the one wanted.
  if (!files || files.dict_size() == 0) return 0;
  return static_cast<int>(files.dict_at(0).second.dict_find_int_value("complete", 0));
}

bool TrackerProcess::WaitForSeeds(const lt::info_hash_t& infoHash, int count,
                                  std::chrono::milliseconds timeout) const {
  const lt::sha1_hash hash = infoHash.has_v1() ? infoHash.v1 : infoHash.get(lt::protocol_version::V2);
  // A failed scrape's -1 is below any count from 0 up, so polling goes on through it.
  return WaitUntil([&] { return Seeds(hash) >= count; }, timeout);
}

}  // namespace swarm
