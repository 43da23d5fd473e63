#include "support/bridge_network.h"

#include <filesystem>
#include <stdexcept>

namespace bench {

namespace {

constexpr auto kReadyTimeout = std::chrono::seconds(10);
// Locally administered, and given to no interface of the benchmark's: the
// bridge floods such frames to its ports and every port drops them.
constexpr char kNobodysHardwareAddress[] = "02:00:00:00:00:02";

std::filesystem::path NetworkNamespace(pid_t pid) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", error);
}

}  // namespace

Bridge::Bridge(std::string name, const std::vector<std::string>& addresses)
    : m_name(std::move(name)), m_uplink(m_name + "up"), m_uplinkPort(m_name + "ub") {
  RequirePrivateNetworkNamespace();
  RunIp({"link", "set", "lo", "up"});
  RunIp({"link", "add", m_name, "type", "bridge"});
  // The addresses sit on the uplink: were the bridge to answer ARP for them
  // too, a host could send to the bridge's MAC, and a socket bound to the
  // uplink (libtorrent binds a listen address to its device) would refuse it.
  RunIp({"link", "set", m_name, "arp", "off"});
  RunIp({"link", "set", m_name, "up"});
  RunIp({"link", "add", m_uplink, "type", "veth", "peer", "name", m_uplinkPort});
  RunIp({"link", "set", m_uplinkPort, "master", m_name});
  RunIp({"link", "set", m_uplinkPort, "up"});
  for (const std::string& address : addresses) RunIp({"addr", "add", address, "dev", m_uplink});
  RunIp({"link", "set", m_uplink, "up"});
  if (!swarm::WaitUntil([&] { return RunIp({"-o", "link", "show", m_uplink}).find("LOWER_UP") != std::string::npos; },
                        kReadyTimeout)) {
    throw std::runtime_error("the bridge's uplink has no carrier");
  }
}

Bridge::~Bridge() {
  // The hosts' veth pairs went with their namespaces; the rest would go with
  // ours, but the benchmark may run on: remove it now.
  try {
    LimitEgress(0);
    RunIp({"link", "del", m_uplink});
    RunIp({"link", "del", m_name});
  } catch (const std::exception&) {
  }
}

void Bridge::LimitEgress(int64_t bytesPerSecond) {
  if (m_uplinkLimited) LiftIngressLimit(m_uplinkPort, UplinkQueue());
  m_uplinkLimited = false;
  if (bytesPerSecond <= 0) return;
  LimitIngress(m_uplinkPort, UplinkQueue(), bytesPerSecond);
  m_uplinkLimited = true;
}

std::string Bridge::NewInterfaceName() { return m_name + "v" + std::to_string(m_interfaces++); }

Host::Host(Bridge& bridge, const std::string& address, const LinkRates& rates)
    : m_address(address.substr(0, address.find('/'))), m_bridgeEnd(bridge.NewInterfaceName()) {
  const std::string hostEnd = HostEnd();
  m_holder = swarm::ChildProcess({BENCH_UNSHARE, "--net", "--", BENCH_SETPRIV, "--pdeathsig", "KILL", "--",
                                  BENCH_SLEEP, "infinity"},
                                 "/dev/null");
  const pid_t holder = m_holder.Pid();
  const std::filesystem::path ours = NetworkNamespace(::getpid());
  if (!swarm::WaitUntil(
          [&] {
            const std::filesystem::path theirs = NetworkNamespace(holder);
            return !theirs.empty() && theirs != ours;
          },
          kReadyTimeout)) {
    throw std::runtime_error("host " + m_address + " never got a namespace of its own");
  }
  RunIp({"link", "add", m_bridgeEnd, "type", "veth", "peer", "name", hostEnd});
  RunIp({"link", "set", m_bridgeEnd, "master", bridge.Name()});
  // Hosts are homes, not machines on one LAN: no host's multicast (local
  // service discovery, UPnP's search) reaches another, or a crowd would find
  // itself without the tracker, and N hosts would flood N x N datagrams.
  RunIp({"link", "set", "dev", m_bridgeEnd, "type", "bridge_slave", "mcast_flood", "off"});
  RunIp({"link", "set", m_bridgeEnd, "up"});
  RunIp({"link", "set", hostEnd, "netns", std::to_string(holder)});
  RunIpIn(holder, {"link", "set", "lo", "up"});
  RunIpIn(holder, {"addr", "add", address, "dev", hostEnd});
  RunIpIn(holder, {"link", "set", hostEnd, "up"});
  if (!swarm::WaitUntil([&] { return RunIpIn(holder, {"-o", "link", "show", hostEnd}).find("LOWER_UP") != std::string::npos; },
                        kReadyTimeout)) {
    throw std::runtime_error("host " + m_address + " has no carrier");
  }
  if (rates.download > 0) LimitEgress(m_bridgeEnd, rates.download);
  if (rates.upload > 0) {
    LimitIngress(m_bridgeEnd, UploadQueue(), rates.upload);
    m_uploadLimited = true;
  }
}

void Host::RouteOnlyTo(const std::string& address) {
  const std::string hostEnd = m_bridgeEnd + "h";
  RunIpIn(m_holder.Pid(), {"route", "flush", "dev", hostEnd});
  RunIpIn(m_holder.Pid(), {"route", "add", address + "/32", "dev", hostEnd});
}

std::vector<std::string> Host::Run(const std::vector<std::string>& argv) const {
  // Should the benchmark die without its clean-up, nothing it started on a
  // host lives on in that host's namespace.
  std::vector<std::string> tied = {BENCH_SETPRIV, "--pdeathsig", "KILL", "--"};
  tied.insert(tied.end(), argv.begin(), argv.end());
  return InNamespaceOf(m_holder.Pid(), tied);
}

void Host::SilenceAddress(const std::string& address) const {
  RunIpIn(m_holder.Pid(), {"neigh", "replace", address, "lladdr", kNobodysHardwareAddress, "dev", HostEnd(), "nud",
                           "permanent"});
}

Host::~Host() {
  // Its namespace, and the veth pair with it, ends with the holder; the ifb
  // of its upload lives in ours.
  m_holder.Stop();
  if (!m_uploadLimited) return;
  try {
    RunIp({"link", "del", UploadQueue()});
  } catch (const std::exception&) {
  }
}

}  // namespace bench
