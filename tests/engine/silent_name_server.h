// Name lookups that hang: for this thread and the threads it starts from now
// on, /etc/resolv.conf names a name server on loopback that takes every query
// and never answers, so the lookup of a name not in /etc/hosts waits out the
// resolver's timeout. Needs root, inside the tests' private namespaces.
#pragma once

#include <filesystem>

class SilentNameServer {
 public:
  // Throws when the mount namespace or the server cannot be made.
  SilentNameServer(const std::filesystem::path& folder, int timeoutSeconds);
  ~SilentNameServer();
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

 private:
  int m_socket = -1;
};
