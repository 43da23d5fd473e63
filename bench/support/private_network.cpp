/*
 * Runs ip and tc as child processes, here or through nsenter in another process's network
 * namespace, and reads /proc/net/dev for the interfaces of this one. The public functions for the
 * tools only build an argv; Run alone starts it, collects its output from a log file and turns a
 * nonzero status into an exception.
 */
#include "support/private_network.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "swarm/child_process.h"

namespace bench {

namespace {

constexpr auto kIpTimeout = std::chrono::seconds(10);

// Each line of /proc/net/dev after the two headings: "<name>: <counters>".
template <typename Visit>
void ForEachInterface(Visit visit) {
  std::ifstream dev("/proc/net/dev");
  std::string line;
  while (std::getline(dev, line)) {
    const size_t colon = line.find(':');
    // The two headings hold no colon and are skipped here.
    if (colon == std::string::npos) continue;
    std::istringstream label(line.substr(0, colon));
    std::string name;
    if (!(label >> name)) continue;
    std::istringstream counters(line.substr(colon + 1));
    // A visitor returns false to end the walk early.
    if (!visit(name, counters)) return;
  }
}

std::string Run(const std::vector<std::string>& argv) {
  static std::atomic<int> calls{0};
  // The process id and an atomic counter keep the logs of concurrent calls apart, in this process
  // and between processes.
  const std::filesystem::path log = std::filesystem::temp_directory_path() /
                                    ("bench-ip-" + std::to_string(::getpid()) + "-" + std::to_string(++calls) + ".log");
  const int status = swarm::RunProgram(argv, log, kIpTimeout);
  std::ostringstream output;
  output << std::ifstream(log).rdbuf();
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing in place of the tool's own error.
  std::filesystem::remove(log, ignored);
  if (status != 0) {
    std::string command;
    for (const std::string& part : argv) command += part + " ";
    throw std::runtime_error(command + "failed: " + output.str());
  }
  return output.str();
}

std::vector<std::string> Command(const char* tool, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {tool};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

}  // namespace

// Throws at the first name other than lo, so it must come before the benchmark adds interfaces:
// afterwards its own would fail the check.
void RequirePrivateNetworkNamespace() {
  // A namespace made for the benchmark holds only lo; the machine's has its real interfaces.
  ForEachInterface([](const std::string& name, std::istream&) {
    if (name != "lo") {
      throw std::runtime_error("this network namespace has interface " + name +
                               ": run inside a private one (scripts/in-netns), never in the machine's");
    }
    return true;
  });
}

std::string RunIp(const std::vector<std::string>& arguments) { return Run(Command(BENCH_IP_TOOL, arguments)); }

std::string RunIpIn(pid_t inside, const std::vector<std::string>& arguments) {
  return Run(InNamespaceOf(inside, Command(BENCH_IP_TOOL, arguments)));
}

std::string RunTc(const std::vector<std::string>& arguments) { return Run(Command(BENCH_TC_TOOL, arguments)); }

std::string RunTcIn(pid_t inside, const std::vector<std::string>& arguments) {
  return Run(InNamespaceOf(inside, Command(BENCH_TC_TOOL, arguments)));
}

std::vector<std::string> InNamespaceOf(pid_t inside, const std::vector<std::string>& argv) {
  // Only the network namespace changes, so `inside` is a pid as this process sees it, and it must
  // still exist when nsenter opens the path. The "--" leaves options in argv to the command
  // itself.
  std::vector<std::string> entered = {BENCH_NSENTER, "--net=/proc/" + std::to_string(inside) + "/ns/net", "--"};
  entered.insert(entered.end(), argv.begin(), argv.end());
  return entered;
}

InterfaceBytes ReadInterfaceBytes(const std::string& name) {
  InterfaceBytes bytes;
  ForEachInterface([&](const std::string& interface, std::istream& counters) {
    if (interface != name) return true;
    int64_t skip = 0;
    counters >> bytes.received;
    // The receive side has eight columns, bytes first; skipping the other seven lands on the
    // ninth, the bytes sent.
    for (int i = 0; i < 7; ++i) counters >> skip;
    counters >> bytes.sent;
    return false;
  });
  return bytes;
}

}  // namespace bench
