// The benchmarks' own network namespace: they add addresses and interfaces
// to it, so each first makes sure it is not the machine's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Throws unless this process runs in a network namespace made for it, as
// scripts/in-netns makes: one that holds no interface but lo yet.
void RequirePrivateNetworkNamespace();

// Runs the ip tool with these arguments, in this namespace or in the one of
// process `inside`; returns its output, throws when it fails.
std::string RunIp(const std::vector<std::string>& arguments);
std::string RunIpIn(pid_t inside, const std::vector<std::string>& arguments);
// The same for the tc tool.
std::string RunTc(const std::vector<std::string>& arguments);
std::string RunTcIn(pid_t inside, const std::vector<std::string>& arguments);

// The argv that runs argv in the network namespace of process `inside`.
std::vector<std::string> InNamespaceOf(pid_t inside, const std::vector<std::string>& argv);

struct InterfaceBytes {
  int64_t received = 0;
  int64_t sent = 0;
};
// The kernel's byte counters of an interface of this namespace (/proc/net/dev); zero when it is gone.
InterfaceBytes ReadInterfaceBytes(const std::string& name);

}  // namespace bench
