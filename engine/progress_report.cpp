/*
 * Turns the poll's sums into one OnProgress call: the percentage and the seconds left come from
 * the sums themselves, the two texts from averages per torrent.
 */
#include "engine/progress_report.h"

#include <string>

#include "engine/bt_notify.h"
#include "engine/format_size.h"

void ReportProgress(IBTNotifyUI& ui, const PollTotals& totals) {
  // Nothing wanted yet (a status taken before the metainfo is sized) is 0 %, not NaN.
  const double percent = totals.wanted > 0
                             ? static_cast<double>(totals.done) / static_cast<double>(totals.wanted) * 100.0
                             : 0.0;
  const double count = static_cast<double>(totals.torrents);
  const std::string rateText = FormatSize(totals.rate / count, "/s");
  const std::string doneText = FormatSize(static_cast<double>(totals.done) / count, nullptr);
  // Whole-number division drops the fraction: 1000 bytes missing at 300 per second give 3.
  const int secondsLeft = totals.rate > 0 ? static_cast<int>((totals.wanted - totals.done) / totals.rate) : 0;
  ui.OnProgress(percent, doneText.c_str(), rateText.c_str(), secondsLeft);
}
