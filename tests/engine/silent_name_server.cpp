#include "silent_name_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

constexpr char kResolverConfig[] = "/etc/resolv.conf";
constexpr uint16_t kDnsPort = 53;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

}  // namespace

SilentNameServer::SilentNameServer(const std::filesystem::path& folder, int timeoutSeconds) {
  // Bound, so that a query meets a listener (no refusal) that never answers.
  m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_socket < 0) Fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kDnsPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) Fail("bind port 53");

  const std::filesystem::path config = folder / "resolv.conf";
  std::ofstream(config) << "nameserver 127.0.0.1\noptions timeout:" << timeoutSeconds << " attempts:1\n";
  if (::unshare(CLONE_NEWNS) != 0) Fail("unshare");
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Fail("make / private");
  if (::mount(config.c_str(), kResolverConfig, nullptr, MS_BIND, nullptr) != 0) Fail("bind resolv.conf");
}

SilentNameServer::~SilentNameServer() {
  ::umount2(kResolverConfig, MNT_DETACH);
  ::close(m_socket);
}
