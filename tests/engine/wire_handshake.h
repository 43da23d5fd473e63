// A raw BitTorrent handshake with a listening session: what the session puts
// on the wire about itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <libtorrent/sha1_hash.hpp>

struct PeerGreeting {
  std::array<uint8_t, 8> reserved{};
  std::string peerId;             // 20 bytes
  std::string extensionHandshake; // bencoded payload of the extension handshake, empty if none came
  std::vector<int> messageIds;    // the ids of the messages that followed the handshake
};

// Connects to address:port, offers the extension protocol for the torrent and
// reads what it sends in the first seconds.
std::optional<PeerGreeting> GreetPeer(const std::string& address, int port, const lt::sha1_hash& infoHash);
