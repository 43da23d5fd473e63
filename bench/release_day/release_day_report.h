// What a release day's crowds did, side by side and against T*: completion
// quantiles, the vendor's bytes and share, the machine's load; and the plot of
// their completion times (a CDF per crowd, T* marked) for a vendor to look at.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "release_day/release_day_run.h"

namespace release_day {

// The table, the goals of inst's crowd and any member that failed.
std::string FormatReport(const ReleaseDaySetting& setting, const std::vector<CrowdResult>& crowds);

// Writes each crowd's completion times (<crowd>.dat) and a gnuplot script
// (cdf.gp) to folder, and renders cdf.png when gnuplot is there; returns the
// PNG's path, or an empty path.
std::filesystem::path WritePlot(const ReleaseDaySetting& setting, const std::vector<CrowdResult>& crowds,
                                const std::filesystem::path& folder);

}  // namespace release_day
