/*
 * Acts as a small BitTorrent downloader over blocking Winsock calls on the loopback address.
 * FetchFirstBlock runs the whole exchange: handshake on each port until the wanted peer answers,
 * interested, wait for unchoke, request, wait for the piece. The other methods share the one
 * socket in m_socket, so their calls must follow the protocol's order.
 */
#include "tests/wine/wire_leecher.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdint>

namespace driver {
namespace {

constexpr char kProtocol[] = "BitTorrent protocol";
constexpr char kInstPeerIdPrefix[] = "-HT10A";
constexpr unsigned char kUnchoke = 1;
constexpr unsigned char kInterested = 2;
constexpr unsigned char kRequest = 6;
constexpr unsigned char kPiece = 7;
constexpr uint32_t kBlockSize = 16384;
constexpr DWORD kWaitMs = 30000;

// The protocol sends numbers with the highest byte first: 16384 becomes 00 00 40 00.
std::string BigEndian(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

uint32_t ReadBigEndian(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  // Without the cast, a byte of 0x80 or more could be sign-extended and spoil the higher bits. The
  // caller must supply four bytes from at.
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::optional<std::string> Fail(std::string& why, const char* reason) {
  why = reason;
  return std::nullopt;
}

// The length prefix counts the id byte but not itself: interested has length 1, and a request with
// its 12-byte payload has 13.
std::string Message(unsigned char id, const std::string& payload = {}) {
  return BigEndian(static_cast<uint32_t>(payload.size() + 1)) + static_cast<char>(id) + payload;
}

}  // namespace

WireLeecher::WireLeecher() : m_socket(INVALID_SOCKET) {
  WSADATA data;
  m_started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

WireLeecher::~WireLeecher() {
  if (m_socket != INVALID_SOCKET) closesocket(m_socket);
  // WSACleanup balances only a WSAStartup that succeeded, and comes after the socket is closed.
  if (m_started) WSACleanup();
}

bool WireLeecher::Connect(int port) {
  // Called once per port tried, so the socket of the previous attempt is closed first.
  if (m_socket != INVALID_SOCKET) closesocket(m_socket);
  m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (m_socket == INVALID_SOCKET) return false;
  const DWORD wait = kWaitMs;
  // The limit applies to each recv, not to a whole message or exchange.
  setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool WireLeecher::SendAll(const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    // send may accept only part of the bytes, so the loop goes on from where it stopped.
    const int count = send(m_socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (count <= 0) return false;
    sent += static_cast<size_t>(count);
  }
  return true;
}

std::optional<std::string> WireLeecher::Receive(size_t count) {
  std::string bytes(count, '\0');
  for (size_t got = 0; got < count;) {
    const int n = recv(m_socket, bytes.data() + got, static_cast<int>(count - got), 0);
    // 0 means the peer closed the connection and a negative result an error or timeout; bytes
    // already received are dropped.
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  return bytes;
}

std::optional<std::string> WireLeecher::NextMessage() {
  for (;;) {
    const std::optional<std::string> length = Receive(4);
    if (!length) return std::nullopt;
    const uint32_t size = ReadBigEndian(*length, 0);
    if (size == 0) continue;
    // Refuses lengths above 1 MiB before Receive allocates them. With zero skipped above, a
    // returned message has at least its id byte, which FetchFirstBlock reads unchecked.
    if (size > 1024 * 1024) return std::nullopt;
    return Receive(size);
  }
}

std::optional<std::string> WireLeecher::FetchFirstBlock(const std::string& infoHashHex, int firstPort, int lastPort,
                                                        std::string& why) {
  if (!m_started) return Fail(why, "no Winsock");
  std::string infoHash;
  for (size_t i = 0; i + 1 < infoHashHex.size(); i += 2)
    infoHash += static_cast<char>(std::stoi(infoHashHex.substr(i, 2), nullptr, 16));
  // Two hex digits make one byte, so a full hash is 40 digits.
  if (infoHash.size() != 20) return Fail(why, "no info-hash");
  // The parts are 1 + 19 + 8 + 20 + 20 = 68 bytes, and the reply has the same size. Subtracting 1
  // from sizeof leaves out the literal's null.
  const std::string handshake =
      std::string(1, static_cast<char>(sizeof kProtocol - 1)) + kProtocol + std::string(8, '\0') + infoHash +
      "-WD0001-" + std::string(12, 'w');

  bool found = false;
  for (int port = firstPort; port <= lastPort && !found; ++port) {
    if (!Connect(port) || !SendAll(handshake)) continue;
    const std::optional<std::string> reply = Receive(handshake.size());
    // The peer ID starts after 1 + 19 + 8 + 20 = 48 bytes.
    found = reply && reply->compare(48, sizeof kInstPeerIdPrefix - 1, kInstPeerIdPrefix) == 0;
  }
  if (!found) return Fail(why, "no inst.exe listens on the ports");

  if (!SendAll(Message(kInterested))) return Fail(why, "interested not sent");
  for (;;) {
    // Other messages may arrive before the unchoke, and they are read and ignored.
    const std::optional<std::string> message = NextMessage();
    if (!message) return Fail(why, "no unchoke");
    if (static_cast<unsigned char>((*message)[0]) == kUnchoke) break;
  }
  if (!SendAll(Message(kRequest, BigEndian(0) + BigEndian(0) + BigEndian(kBlockSize))))
    return Fail(why, "request not sent");
  for (;;) {
    const std::optional<std::string> message = NextMessage();
    if (!message) return Fail(why, "no piece");
    // The id, piece index and offset take 1 + 4 + 4 = 9 bytes, so only a longer message carries
    // data.
    if (static_cast<unsigned char>((*message)[0]) == kPiece && message->size() > 9) return message->substr(9);
  }
}

}  // namespace driver
