// What the whole machine spent while a crowd ran: how busy its processors
// were (all of them, so other work on the machine shows too) and how much
// memory was in use, from /proc/stat and /proc/meminfo.
#pragma once

#include <cstdint>

namespace release_day {

struct LoadSummary {
  double meanBusy = 0;  // 0..1, over the whole watch
  double peakBusy = 0;  // the busiest interval between two samples
  int64_t peakUsedBytes = 0;
};

class MachineLoad {
 public:
  MachineLoad() { Sample(); }
  // Call about once a second while the crowd runs.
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

}  // namespace release_day
