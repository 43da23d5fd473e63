// A program run to its end with the resources it used.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct ProcessUsage {
  int exitStatus = -1;
  double wallSeconds = 0;
  double cpuSeconds = 0;   // user + system
  long peakRssKiB = 0;     // the kernel's high-water mark
  std::string output;      // what it wrote to stdout
};

// Runs argv to its end (killed by pid after the timeout or on an interruption).
ProcessUsage RunMeasured(const std::vector<std::string>& argv, std::chrono::seconds timeout);
