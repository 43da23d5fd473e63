#include "support/bridge_network.h"

#include <filesystem>
#include <stdexcept>

namespace bench {

namespace {

constexpr auto kReadyTimeout = std::chrono::seconds(10);

std::filesystem::path NetworkNamespace(pid_t pid) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", error);
}

}  // namespace

Bridge::Bridge(std::string name, const std::vector<std::string>& addresses) : m_name(std::move(name)) {
  RequirePrivateNetworkNamespace();
  RunIp({"link", "set", "lo", "up"});
  RunIp({"link", "add", m_name, "type", "bridge"});
  for (const std::string& address : addresses) RunIp({"addr", "add", address, "dev", m_name});
  RunIp({"link", "set", m_name, "up"});
}

Bridge::~Bridge() {
  // The veth pairs went with their namespaces; the bridge would go with
  // ours, but the benchmark may run on: remove it now.
  try {
    RunIp({"link", "del", m_name});
  } catch (const std::exception&) {
  }
}

std::string Bridge::NewInterfaceName() { return m_name + "v" + std::to_string(m_interfaces++); }

Host::Host(Bridge& bridge, const std::string& address, const LinkRates& rates)
    : m_address(address.substr(0, address.find('/'))), m_bridgeEnd(bridge.NewInterfaceName()) {
  const std::string hostEnd = m_bridgeEnd + "h";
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
  if (rates.upload > 0) LimitEgressIn(holder, hostEnd, rates.upload);
}

std::vector<std::string> Host::Run(const std::vector<std::string>& argv) const {
  // Should the benchmark die without its clean-up, nothing it started on a
  // host lives on in that host's namespace.
  std::vector<std::string> tied = {BENCH_SETPRIV, "--pdeathsig", "KILL", "--"};
  tied.insert(tied.end(), argv.begin(), argv.end());
  return InNamespaceOf(m_holder.Pid(), tied);
}

Host::~Host() {
  // Its namespace, and the veth pair with it, ends with the holder.
  m_holder.Stop();
}

}  // namespace bench
