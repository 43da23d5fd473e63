// A network of separate hosts inside the benchmark's private namespace: a
// bridge whose own addresses serve one side (tracker, web seed, seeders run
// by the benchmark itself), and hosts that each have a network namespace of
// their own, joined to the bridge by a veth pair. Peers on 198.18.0.0/15 are
// never local to libtorrent, so rate limits hold between them; there is no
// route out.
#pragma once

#include <string>
#include <vector>

#include "support/private_network.h"
#include "swarm/child_process.h"

namespace bench {

class Bridge {
 public:
  // Needs a private network namespace; addresses are given with their prefix ("198.18.0.1/15").
  Bridge(std::string name, const std::vector<std::string>& addresses);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  const std::string& Name() const { return m_name; }
  // A fresh name for a veth end ("<bridge>v<n>"): a namespace the kernel is
  // still tearing down never holds a name we need.
  std::string NewInterfaceName();

 private:
  std::string m_name;
  int m_interfaces = 0;
};

class Host {
 public:
  // A namespace held by a sleeping process that dies with the benchmark, its
  // end of a new veth pair configured with `address` ("198.18.1.1/15") and up.
  Host(Bridge& bridge, const std::string& address);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The address without its prefix.
  const std::string& Address() const { return m_address; }
  // The argv that runs argv on this host (nsenter: the same process, in its namespace).
  std::vector<std::string> Run(const std::vector<std::string>& argv) const {
    return InNamespaceOf(m_holder.Pid(), argv);
  }
  // Bytes the bridge has sent to this host so far, as on the wire.
  int64_t BytesReceived() const { return ReadInterfaceBytes(m_bridgeEnd).sent; }

 private:
  std::string m_address;
  std::string m_bridgeEnd;
  swarm::ChildProcess m_holder;
};

}  // namespace bench
