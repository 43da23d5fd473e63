/*
 * Reduces each crowd run to completion times and byte shares, then prints them as a table with a
 * verdict on the goals. Floor 0's median is looked up in a pass of its own, because every row's
 * ratio needs it; the second pass prints the rows and keeps the default floor's summary for the
 * closing section. The result tells only whether the crowds completed: a missed goal is printed
 * but does not turn it false.
 */
#include "crowd/crowd_report.h"

#include <cstdio>
#include <optional>
#include <string>

#include "support/quantile.h"

namespace crowd {

namespace {

// The vendor may serve at most this share of the crowd's bytes at the default floor,
constexpr double kVendorShareGoal = 0.30;
// while the median completion stays within this factor of floor 0's.
constexpr double kMedianGoal = 2.0;
constexpr double kMiB = 1024.0 * 1024.0;

// Shares are fractions of 1 and are scaled to percent only when printed. The optional times stay
// empty when there is no figure to give, which the table shows as a dash.
struct Summary {
  int done = 0;
  std::optional<double> median;
  std::optional<double> slowest;  // only when every client completed
  double vendorShare = 0;
  double webSeedShare = 0;
  double seederShare = 0;
  double wirePerPayload = 0;  // bytes on the wire to a client by its completion, per payload byte
};

// Clients without a download time add nothing to the times or the wire bytes, yet they still count
// in the crowd's size and its need. With 12 clients and a 32 MiB payload the need is 384 MiB; 96
// MiB from the web seed and 48 MiB from the seeder make shares of 0.25 and 0.125, so a vendor
// share of 0.375.
Summary Summarise(const CrowdRunResult& run) {
  Summary s;
  std::vector<double> times;
  double wire = 0;
  for (const bench::InstOutcome& client : run.clients) {
    if (!client.downloadSeconds) continue;
    times.push_back(*client.downloadSeconds);
    wire += static_cast<double>(client.wireBytesAtCompletion);
  }
  s.done = static_cast<int>(times.size());
  // The crowd's full size goes in beside the times, since the times alone would not show that
  // clients are missing.
  s.median = bench::Quantile(times, run.clients.size(), 0.5);
  s.slowest = bench::Quantile(times, run.clients.size(), 1.0);
  // A mean over the finished clients only: three of them with 102 MiB in total and a 32 MiB
  // payload give 34 / 32 = 1.0625. With none finished it stays 0 instead of dividing by zero.
  if (s.done > 0) s.wirePerPayload = wire / static_cast<double>(s.done) / static_cast<double>(run.payloadSize);
  // What the crowd needed: every client one whole payload.
  const double needed = static_cast<double>(run.payloadSize) * static_cast<double>(run.clients.size());
  // An empty crowd or payload needs nothing and leaves the shares at 0.
  if (needed > 0) {
    s.webSeedShare = static_cast<double>(run.webSeedBytes) / needed;
    s.seederShare = static_cast<double>(run.vendorSeederBytes) / needed;
    s.vendorShare = s.webSeedShare + s.seederShare;
  }
  return s;
}

std::string Seconds(const std::optional<double>& value) {
  if (!value) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", *value);
  return text;
}

std::string Ratio(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

// Both goals for one floor: the vendor's share and the median against floor 0's.
std::string Goals(const Summary& s, const std::optional<double>& ratio) {
  // Without a ratio neither goal is judged, not even the share. Otherwise a share of 0.25 with a
  // ratio of 2.4 reads "median missed".
  if (!ratio) return "-";
  const bool share = s.vendorShare <= kVendorShareGoal;
  const bool median = *ratio <= kMedianGoal;
  if (share && median) return "both met";
  if (!share && !median) return "both missed";
  return share ? "median missed" : "share missed";
}

}  // namespace

bool PrintReport(const ReportSetting& setting, const std::vector<CrowdRunResult>& runs) {
  std::printf("\nflash crowd: %d inst, %.0f s apart, %.0f MiB payload; web seed %d KiB/s per connection, "
              "vendor seeder %d KiB/s in total (the same for every floor); installed clients seed at 60 KiB/s\n",
              setting.clients, setting.staggerSeconds,
              runs.empty() ? 0.0 : static_cast<double>(runs.front().payloadSize) / kMiB, setting.webSeedConnectionKiB,
              setting.vendorSeederKiB);
  std::printf("shares are of the bytes the crowd needed (clients x payload); web seed from lighttpd's access log, "
              "vendor seeder from its session;\nwire/payload: bytes the bridge sent each client by its completion (all "
              "sources, with headers) per payload byte; goals: vendor share <= %.0f%%, median <= %.1f x floor 0's\n\n",
              100 * kVendorShareGoal, kMedianGoal);
  std::printf("%11s %6s %9s %10s %11s %13s %10s %15s %13s  %s\n", "floor KiB/s", "done", "median s", "slowest s",
              "median x f0", "vendor share", "web seed", "vendor seeder", "wire/payload", "goals");

  // The runs come in the caller's order, so floor 0 may stand behind the floors compared with it.
  // Without a floor 0 run this stays empty and the ratios print as dashes; with several, the last
  // one counts.
  std::optional<double> floorZeroMedian;
  for (const CrowdRunResult& run : runs) {
    if (run.floorKiB == 0) floorZeroMedian = Summarise(run).median;
  }
  bool allDone = true;
  std::optional<Summary> atDefault;
  for (const CrowdRunResult& run : runs) {
    const Summary s = Summarise(run);
    // An interrupted run may have started fewer clients than asked for, and run.clients holds just
    // those, so a full count alone does not prove a complete crowd.
    allDone = allDone && s.done == static_cast<int>(run.clients.size()) && !run.interrupted;
    // A median of 90 s against floor 0's 60 s gives 1.50. A missing or zero baseline gives no
    // ratio.
    const std::optional<double> ratio =
        s.median && floorZeroMedian && *floorZeroMedian > 0 ? std::optional(*s.median / *floorZeroMedian) : std::nullopt;
    char done[16];
    std::snprintf(done, sizeof done, "%d/%zu", s.done, run.clients.size());
    std::printf("%11d %6s %9s %10s %11s %12.1f%% %9.1f%% %14.1f%% %13.3f  %s%s\n", run.floorKiB, done,
                Seconds(s.median).c_str(), Seconds(s.slowest).c_str(), ratio ? Ratio(*ratio).c_str() : "-",
                100 * s.vendorShare, 100 * s.webSeedShare, 100 * s.seederShare, s.wirePerPayload,
                run.floorKiB == 0 ? "-" : Goals(s, ratio).c_str(),
                run.floorKiB == setting.defaultFloorKiB ? " (default)" : "");
    if (run.floorKiB == setting.defaultFloorKiB) atDefault = s;
    // Numbered from 1, as in the start messages that RunCrowd prints.
    for (size_t i = 0; i < run.clients.size(); ++i) {
      if (!run.clients[i].failure.empty()) {
        std::printf("%11s client %zu: %s\n", "", i + 1, run.clients[i].failure.c_str());
      }
    }
  }

  // Empty when no run was built with the default floor; the table then stands without this
  // section.
  if (atDefault) {
    std::printf("\ngoals at the default floor %d KiB/s:\n", setting.defaultFloorKiB);
    std::printf("  vendor share %.1f%% <= %.0f%%: %s\n", 100 * atDefault->vendorShare, 100 * kVendorShareGoal,
                Verdict(atDefault->vendorShare <= kVendorShareGoal));
    if (atDefault->median && floorZeroMedian) {
      const double ratio = *atDefault->median / *floorZeroMedian;
      std::printf("  median %.1f s = %.2f x floor 0's %.1f s <= %.1f x: %s\n", *atDefault->median, ratio,
                  *floorZeroMedian, kMedianGoal, Verdict(ratio <= kMedianGoal));
    }
  }
  return allDone;
}

}  // namespace crowd
