// The crowd runs side by side: completion times against floor 0's, the
// vendor's share of the crowd's bytes, and the goals checked at the default floor.
#pragma once

#include <vector>

#include "crowd/crowd_run.h"

namespace crowd {

struct ReportSetting {
  int clients = 0;
  double staggerSeconds = 0;
  int webSeedConnectionKiB = 0;
  int vendorSeederKiB = 0;
  int defaultFloorKiB = 0;
};

// Prints the table and the goals; true when every client of every run completed.
bool PrintReport(const ReportSetting& setting, const std::vector<CrowdRunResult>& runs);

}  // namespace crowd
