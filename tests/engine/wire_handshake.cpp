/*
 * Connects to a listening BitTorrent peer as a bare TCP client, sends a handshake that offers
 * extensions and records what comes back. The fixed-size answer must arrive whole, otherwise there
 * is no greeting. The length-prefixed messages after it are optional: silence, a close or an
 * oversized length ends the reading, and what was gathered is still returned. Receive timeouts
 * limit the waits for data.
 */
#include "wire_handshake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kProtocol = "BitTorrent protocol";
constexpr uint8_t kExtendedMessage = 20;
constexpr uint8_t kExtensionBit = 0x10;  // reserved byte 5

bool ReadExactly(int fd, char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    // TCP may hand over fewer bytes than asked for, so reading goes on until the size is met; 0 is
    // a close, and a negative result an error or the timeout.
    const ssize_t n = ::recv(fd, out + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

class Socket {
 public:
  Socket() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (m_fd >= 0) ::close(m_fd);
  }
  // A copy would close the same descriptor twice.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int Fd() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

std::optional<PeerGreeting> GreetPeer(const std::string& address, int port, const lt::sha1_hash& infoHash) {
  Socket socket;
  if (socket.Fd() < 0) return std::nullopt;
  timeval timeout{5, 0};
  ::setsockopt(socket.Fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr);
  if (::connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0) return std::nullopt;

  std::string hello;
  hello += static_cast<char>(kProtocol.size());
  hello += kProtocol;
  std::string reserved(8, '\0');
  reserved[5] = static_cast<char>(kExtensionBit);
  hello += reserved;
  hello.append(infoHash.data(), infoHash.size());
  hello += "-XX0000-abcdefghijkl";
  if (::send(socket.Fd(), hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) {
    return std::nullopt;
  }

  // 68 bytes: 1 + 19 for the protocol name, 8 reserved, 20 of info hash and 20 of peer id, so the
  // reserved bytes start at 20 and the peer id at 48.
  char answer[68];
  if (!ReadExactly(socket.Fd(), answer, sizeof answer)) return std::nullopt;
  PeerGreeting greeting;
  std::memcpy(greeting.reserved.data(), answer + 20, 8);
  greeting.peerId.assign(answer + 48, 20);

  timeval quiet{2, 0};
  ::setsockopt(socket.Fd(), SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
  for (int message = 0; message < 16; ++message) {
    char lengthBytes[4];
    if (!ReadExactly(socket.Fd(), lengthBytes, 4)) break;
    uint32_t length = 0;
    std::memcpy(&length, lengthBytes, 4);
    length = ntohl(length);
    // A zero length is a keep-alive without an id byte, so there is no body[0] to read; it still
    // uses one of the 16 turns.
    if (length == 0) continue;
    if (length > (1u << 20)) break;
    std::string body(length, '\0');
    if (!ReadExactly(socket.Fd(), body.data(), length)) break;
    greeting.messageIds.push_back(static_cast<uint8_t>(body[0]));
    // Sub-id 0 marks the extension handshake; both id bytes are cut off, leaving the bencoded
    // payload.
    if (static_cast<uint8_t>(body[0]) == kExtendedMessage && length >= 2 && body[1] == 0) {
      greeting.extensionHandshake = body.substr(2);
    }
  }
  return greeting;
}
