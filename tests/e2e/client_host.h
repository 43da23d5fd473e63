// A host of its own for the program: a network namespace held by a sleeping
// child, joined to the test's namespace by one veth pair and nothing else.
// From there the test's loopback servers are out of reach; only the test's
// end of the pair answers.
#pragma once

#include <string>
#include <vector>

#include "swarm/child_process.h"

namespace e2e {

class ClientHost {
 public:
  // Addresses with their prefix: `ours` on the test's end, `theirs` on the host's.
  ClientHost(const std::string& name, const std::string& ours, const std::string& theirs);
  ~ClientHost();
  ClientHost(const ClientHost&) = delete;
  ClientHost& operator=(const ClientHost&) = delete;

  // The argv that runs argv on the host (nsenter execs it: the same process).
  std::vector<std::string> Run(const std::vector<std::string>& argv) const;

 private:
  std::string m_name;  // the test's end of the pair
  swarm::ChildProcess m_holder;
};

}  // namespace e2e
