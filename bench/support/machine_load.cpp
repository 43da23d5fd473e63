#include "support/machine_load.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace bench {

namespace {

constexpr int64_t kBytesPerKiB = 1024;

double Busy(uint64_t busy, uint64_t total) {
  return total == 0 ? 0.0 : static_cast<double>(busy) / static_cast<double>(total);
}

// MemTotal - MemAvailable: what the kernel could not hand out without reclaiming.
int64_t UsedMemoryBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  int64_t value = 0;
  int64_t total = 0;
  int64_t available = 0;
  while (meminfo >> key >> value) {
    if (key == "MemTotal:") total = value;
    if (key == "MemAvailable:") available = value;
    meminfo.ignore(256, '\n');
  }
  return (total - available) * kBytesPerKiB;
}

}  // namespace

MachineLoad::CpuTimes MachineLoad::ReadCpuTimes() {
  // "cpu user nice system idle iowait irq softirq steal ...": idle and iowait are not busy.
  std::ifstream stat("/proc/stat");
  std::string label;
  stat >> label;
  CpuTimes times;
  for (int field = 0; field < 8; ++field) {
    uint64_t value = 0;
    stat >> value;
    times.total += value;
    if (field != 3 && field != 4) times.busy += value;
  }
  return times;
}

void MachineLoad::Sample() {
  const CpuTimes now = ReadCpuTimes();
  if (!m_started) {
    m_first = now;
    m_started = true;
  } else if (now.total > m_last.total) {
    m_peakBusy = std::max(m_peakBusy, Busy(now.busy - m_last.busy, now.total - m_last.total));
  }
  m_last = now;
  m_peakUsed = std::max(m_peakUsed, UsedMemoryBytes());
}

LoadSummary MachineLoad::Summary() const {
  return {Busy(m_last.busy - m_first.busy, m_last.total - m_first.total), m_peakBusy, m_peakUsed};
}

std::string LoadAverages() {
  std::ifstream loadavg("/proc/loadavg");
  std::string one, five, fifteen;
  loadavg >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace bench
