// The poll's report of a download under way, from its sums over the torrents.
#pragma once

#include <cstddef>
#include <cstdint>

class IBTNotifyUI;

struct PollTotals {
  int64_t done = 0;    // bytes of the wanted data present and verified
  int64_t wanted = 0;  // bytes wanted in all
  int rate = 0;        // download rate, bytes per second
  size_t torrents = 0;
};

// Reports the share done in per cent, the amount done and the rate (each
// the torrents' average, as FormatSize text) and the seconds left at the
// rate (0 without one) through ui.
void ReportProgress(IBTNotifyUI& ui, const PollTotals& totals);
