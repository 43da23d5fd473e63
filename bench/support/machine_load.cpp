/*
 * Reads the proc files afresh on each call and turns the kernel's running counters into figures.
 * Processor time only means something as a difference, so MachineLoad keeps its first and last
 * readings: the mean spans both, the peak comes from neighbouring samples, and what happens after
 * the last Sample() is not in the summary. Process usage and load averages keep no state.
 */
#include "support/machine_load.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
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
    // Drops the unit and the line's end, so that "kB" is not read as the next key.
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
  // Stops before guest and guest_nice, which the kernel already counts in user and nice; adding
  // them would count that time twice.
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
    // From busy 100 of 1000 to busy 150 of 1200 the interval is 50 / 200 = 0.25 busy.
    m_peakBusy = std::max(m_peakBusy, Busy(now.busy - m_last.busy, now.total - m_last.total));
  }
  m_last = now;
  m_peakUsed = std::max(m_peakUsed, UsedMemoryBytes());
}

LoadSummary MachineLoad::Summary() const {
  return {Busy(m_last.busy - m_first.busy, m_last.total - m_first.total), m_peakBusy, m_peakUsed};
}

std::optional<ProcessUsage> ReadProcessUsage(pid_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid);
  ProcessUsage usage;
  std::ifstream status(folder + "/status");
  bool peakFound = false;
  for (std::string key; status >> key;) {
    if (key == "VmHWM:") {
      int64_t kib = 0;
      status >> kib;
      usage.peakResidentBytes = kib * kBytesPerKiB;
      peakFound = true;
    }
    status.ignore(1024, '\n');
  }
  // After the command's name in parentheses: utime and stime are fields 14 and 15.
  std::ifstream statFile(folder + "/stat");
  std::string stat;
  std::getline(statFile, stat);
  // The name may itself hold spaces or parentheses, so the last ')' ends it; two characters on
  // stands field 3, where the count below starts.
  const size_t close = stat.rfind(')');
  // A process that is gone has neither file and a zombie has no VmHWM line: both give no usage
  // rather than zeros.
  if (!peakFound || close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  uint64_t user = 0;
  uint64_t system = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) user = std::stoull(field);
    if (index == 15) system = std::stoull(field);
  }
  usage.cpuSeconds = static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  return usage;
}

std::string LoadAverages() {
  std::ifstream loadavg("/proc/loadavg");
  std::string one, five, fifteen;
  loadavg >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace bench
