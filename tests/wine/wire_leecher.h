// A peer that takes one block of the download from a running inst.exe over
// the BitTorrent wire protocol, so that inst's engine holds the file open
// (and mapped) as it does for any peer it serves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace driver {

class WireLeecher {
 public:
  WireLeecher();
  ~WireLeecher();
  WireLeecher(const WireLeecher&) = delete;
  WireLeecher& operator=(const WireLeecher&) = delete;

  // Finds inst among the loopback ports firstPort..lastPort by its peer ID
  // ("-HT10A"), asks for the first block of piece 0 and returns its bytes;
  // none on any failure (why says which). The connection stays open.
  std::optional<std::string> FetchFirstBlock(const std::string& infoHashHex, int firstPort, int lastPort,
                                             std::string& why);

 private:
  bool Connect(int port);
  bool SendAll(const std::string& bytes);
  std::optional<std::string> Receive(size_t count);
  // The next message (id and payload), keep-alives skipped.
  std::optional<std::string> NextMessage();

  uintptr_t m_socket;  // a SOCKET, whose header this one does without
  bool m_started = false;
};

}  // namespace driver
