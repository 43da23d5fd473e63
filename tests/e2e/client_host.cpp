/*
 * Gives a test a second network namespace and turns command lines into ones that run inside it.
 * The constructor starts a sleeping child in a fresh namespace, waits until that namespace can be
 * told from the test's own, then lays a veth pair between the two. The child's pid is the handle
 * for all of this: the later ip calls and Run reach the namespace through it.
 */
#include "client_host.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace e2e {

namespace {

constexpr auto kReadyTimeout = std::chrono::seconds(10);

std::filesystem::path NetworkNamespace(pid_t pid) {
  std::error_code error;
  // A failed read, such as for a process already gone, gives an empty path instead of throwing, so
  // the constructor can poll this.
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", error);
}

std::vector<std::string> InNamespaceOf(pid_t pid, std::vector<std::string> argv) {
  argv.insert(argv.begin(), {E2E_NSENTER, "--net=/proc/" + std::to_string(pid) + "/ns/net", "--"});
  return argv;
}

void RunIp(const std::vector<std::string>& arguments, pid_t inside = 0) {
  std::vector<std::string> argv = {E2E_IP_TOOL};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  if (inside != 0) argv = InNamespaceOf(inside, argv);
  if (swarm::RunProgram(argv, "/dev/null") != 0) throw std::runtime_error("ip " + arguments.front() + " failed");
}

}  // namespace

ClientHost::ClientHost(const std::string& name, const std::string& ours, const std::string& theirs) : m_name(name) {
  // The holder dies with the test, and the namespace with it.
  m_holder = swarm::ChildProcess(
      {E2E_UNSHARE, "--net", "--", E2E_SETPRIV, "--pdeathsig", "KILL", "--", E2E_SLEEP, "infinity"}, "/dev/null");
  const pid_t holder = m_holder.Pid();
  const std::filesystem::path own = NetworkNamespace(::getpid());
  // Until unshare has done its work the child still shows the test's namespace, and the link would
  // be moved nowhere. An empty path also differs from own, hence the second check.
  if (!swarm::WaitUntil([&] { return NetworkNamespace(holder) != own && !NetworkNamespace(holder).empty(); },
                        kReadyTimeout)) {
    throw std::runtime_error("the client host never got a namespace of its own");
  }
  // Linux allows 15 characters in an interface name, so name can have at most 14.
  const std::string hostEnd = name + "h";
  RunIp({"link", "add", name, "type", "veth", "peer", "name", hostEnd});
  RunIp({"addr", "add", ours, "dev", name});
  RunIp({"link", "set", name, "up"});
  // Moving a link to another namespace drops its addresses and takes it down, so this end is
  // configured only afterwards, and from inside, where it is now visible.
  RunIp({"link", "set", hostEnd, "netns", std::to_string(holder)});
  RunIp({"link", "set", "lo", "up"}, holder);
  RunIp({"addr", "add", theirs, "dev", hostEnd}, holder);
  RunIp({"link", "set", hostEnd, "up"}, holder);
}

ClientHost::~ClientHost() {
  m_holder.Stop();
  // The test's end goes with the host's namespace; removed here in case the kernel is slow about it.
  swarm::RunProgram({E2E_IP_TOOL, "link", "del", m_name}, "/dev/null");
}

std::vector<std::string> ClientHost::Run(const std::vector<std::string>& argv) const {
  return InNamespaceOf(m_holder.Pid(), argv);
}

}  // namespace e2e
