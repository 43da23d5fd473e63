// What the whole machine spent while a benchmark ran: how busy its processors
// were (all of them, so other work on the machine shows too) and how much
// memory was in use, from /proc/stat and /proc/meminfo.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace bench {

struct LoadSummary {
  double meanBusy = 0;  // 0..1, over the whole watch
  double peakBusy = 0;  // the busiest interval between two samples
  int64_t peakUsedBytes = 0;
};

class MachineLoad {
 public:
  MachineLoad() { Sample(); }
  // Call about once a second while the benchmark runs: the peak is the
  // busiest interval between two calls.
  void Sample();
  LoadSummary Summary() const;

 private:
  struct CpuTimes {
    uint64_t busy = 0;
    uint64_t total = 0;
  };
  static CpuTimes ReadCpuTimes();

  CpuTimes m_first;
  CpuTimes m_last;
  bool m_started = false;
  double m_peakBusy = 0;
  int64_t m_peakUsed = 0;
};

// What one process has spent so far, from /proc/<pid>: its peak resident
// memory and its processor time, all its threads together.
struct ProcessUsage {
  int64_t peakResidentBytes = 0;
  double cpuSeconds = 0;
};
std::optional<ProcessUsage> ReadProcessUsage(pid_t pid);

// The kernel's load averages over 1, 5 and 15 minutes ("6.60 5.87 5.60"):
// how many tasks wanted the processors, others' builds included.
std::string LoadAverages();

}  // namespace bench
