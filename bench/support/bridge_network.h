// A network of separate hosts inside the benchmark's private namespace: a
// bridge whose own addresses serve one side (tracker, web seed, seeders run
// by the benchmark itself) through an uplink of their own, and hosts that
// each have a network namespace of their own, joined to the bridge by a veth
// pair. Peers on 198.18.0.0/15 are never local to libtorrent, so rate limits
// hold between them; there is no route out, and no host's multicast reaches
// another host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/private_network.h"
#include "support/traffic_shaping.h"
#include "swarm/child_process.h"

namespace bench {

class Bridge {
 public:
  // Needs a private network namespace; addresses are given with their prefix
  // ("198.18.0.1/15") and sit on this namespace's end of a veth pair whose
  // other end is a port of the bridge: the uplink.
  Bridge(std::string name, const std::vector<std::string>& addresses);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  const std::string& Name() const { return m_name; }
  // The interface that holds the bridge's own addresses: what they send
  // queues there first, as on a server's own network card.
  const std::string& Uplink() const { return m_uplink; }
  // Caps what the bridge's own addresses send to the hosts together, at the
  // uplink's port (0: no cap). What the hosts send each other passes the
  // bridge without it.
  void LimitEgress(int64_t bytesPerSecond);
  // Bytes the bridge's own addresses have sent so far, as on the wire: past
  // the cap, if any (what the cap dropped never reached a host). A new cap
  // counts from 0.
  int64_t BytesSent() const { return ReadInterfaceBytes(m_uplinkLimited ? UplinkQueue() : m_uplink).sent; }
  // A fresh name for a veth end ("<bridge>v<n>"): a namespace the kernel is
  // still tearing down never holds a name we need.
  std::string NewInterfaceName();

 private:
  // The ifb that holds the uplink's queue while it is capped.
  std::string UplinkQueue() const { return m_name + "ui"; }

  std::string m_name;
  std::string m_uplink;      // this namespace's end, with the addresses
  std::string m_uplinkPort;  // the bridge's end
  bool m_uplinkLimited = false;
  int m_interfaces = 0;
};

// A host's line, in bytes per second (0: as fast as the machine goes).
struct LinkRates {
  int64_t download = 0;
  int64_t upload = 0;
};

class Host {
 public:
  // A namespace held by a sleeping process that dies with the benchmark, its
  // end of a new veth pair configured with `address` ("198.18.1.1/15") and up.
  // The bridge's end carries the line's `rates`: the download on its way out
  // to the host, the upload on its way in.
  Host(Bridge& bridge, const std::string& address, const LinkRates& rates = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The address without its prefix.
  const std::string& Address() const { return m_address; }
  // The argv that runs argv on this host (nsenter: the same process, in its
  // namespace), killed when the thread that starts it ends.
  std::vector<std::string> Run(const std::vector<std::string>& argv) const;
  // Leaves the host one route: to this address of the bridge's network,
  // say a proxy that is its only way out.
  void RouteOnlyTo(const std::string& address);
  // Bytes the bridge has sent to this host so far, as on the wire.
  int64_t BytesReceived() const { return ReadInterfaceBytes(m_bridgeEnd).sent; }
  // Bytes this host has sent through its line so far, as on the wire: past
  // the upload's cap, if any.
  int64_t BytesSent() const {
    return m_uploadLimited ? ReadInterfaceBytes(UploadQueue()).sent : ReadInterfaceBytes(m_bridgeEnd).received;
  }
  // What this host sends to `address` (no prefix) from now on vanishes on
  // the bridge, as behind a NAT that drops it: it goes to a hardware address
  // that no host has, without an ARP query, so neither an ARP failure nor an
  // ICMP error ever comes back. The address must belong to no host.
  void SilenceAddress(const std::string& address) const;

 private:
  // The ifb that holds the upload's queue, named after the bridge's end.
  std::string UploadQueue() const { return m_bridgeEnd + "i"; }
  // The pair's end inside the host's namespace.
  std::string HostEnd() const { return m_bridgeEnd + "h"; }

  std::string m_address;
  std::string m_bridgeEnd;
  bool m_uploadLimited = false;
  swarm::ChildProcess m_holder;
};

}  // namespace bench
