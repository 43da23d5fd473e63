// Web-seed connections reach only hosts whose addresses the floor's peer
// class covers. A connection to any other address (a redirect's target, a
// host that moved) is closed before it asks for a byte, and its address is
// kept for the floor, which classes it at its next poll; the library
// connects again a second later, held like the others.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <libtorrent/address.hpp>
#include <libtorrent/fwd.hpp>

class CWebSeedGate {
 public:
  // On the library's network thread: whether a web seed may talk to address.
  bool Admit(const lt::address& address);
  // The floor's side.
  void Allow(const std::vector<lt::address>& addresses);
  std::vector<lt::address> TakeRefused();

 private:
  std::mutex m_mutex;
  std::set<lt::address> m_allowed;
  std::set<lt::address> m_refused;
};

// The torrent plug-in that applies the gate to the torrent's web seeds. It
// speaks nothing on the wire and leaves BitTorrent peers alone.
std::shared_ptr<lt::torrent_plugin> MakeWebSeedGatePlugin(std::shared_ptr<CWebSeedGate> gate);
