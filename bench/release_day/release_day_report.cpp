/*
 * Turns the results of finished crowds into a text report and a plot of completion times. Both
 * entry points take the same setting and crowd results and change neither. The report reduces a
 * crowd to quantiles and shares, prints them against T*, then walks the crowds again to judge
 * inst's goals, so aria2c's crowd may come before or after inst's. The plot writes its data and
 * script first and runs gnuplot last, so these stay on disk even when no picture can be made. In
 * both, a member counts as complete when it has a time and no failure.
 */
#include "release_day/release_day_report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>

#include "support/quantile.h"
#include "swarm/child_process.h"

namespace release_day {

namespace {

namespace fs = std::filesystem;

constexpr double kKiB = 1024.0;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// The quantiles are in seconds and print as "-" when empty; the two shares are fractions,
// multiplied by 100 where they are printed.
struct Summary {
  int done = 0;
  std::optional<double> median;
  std::optional<double> p90;
  std::optional<double> slowest;
  double vendorShare = 0;  // the uplink's bytes, of every client's whole payload
  double linkUse = 0;      // the uplink's bytes over what C could have sent in the run
};

// A member with a time but also a failure is left out, so one that got the file and then failed
// does not count as done. The order is ascending, which WritePlot needs to number the steps of its
// curve.
std::vector<double> CompletionTimes(const CrowdResult& crowd) {
  std::vector<double> times;
  for (const MemberOutcome& m : crowd.members) {
    if (m.seconds && m.failure.empty()) times.push_back(*m.seconds);
  }
  std::sort(times.begin(), times.end());
  return times;
}

Summary Summarise(const ReleaseDaySetting& setting, const CrowdResult& crowd) {
  Summary s;
  const std::vector<double> times = CompletionTimes(crowd);
  // The quantiles are asked for over the whole crowd, not just the members that finished: with 20
  // times from 24 clients the total passed is still 24.
  const size_t total = static_cast<size_t>(setting.clients);
  s.done = static_cast<int>(times.size());
  s.median = bench::Quantile(times, total, 0.5);
  s.p90 = bench::Quantile(times, total, 0.9);
  s.slowest = bench::Quantile(times, total, 1.0);
  // 24 clients of 32 MiB need 768 MiB, so an uplink that sent 192 MiB has a share of 0.25. Headers
  // count in what was sent but not in the need, so the share can exceed 1.
  const double needed = static_cast<double>(setting.payloadBytes) * setting.clients;
  s.vendorShare = static_cast<double>(crowd.vendorWireBytes) / needed;
  // crowd.seconds stays 0 when no member has a time; linkUse then stays 0 instead of dividing by
  // it. Otherwise, 192 MiB sent in 60 s on an uplink of 4 MiB/s, which could carry 240 MiB, gives
  // 0.8.
  if (crowd.seconds > 0) {
    s.linkUse = static_cast<double>(crowd.vendorWireBytes) /
                (static_cast<double>(setting.vendorBytesPerSecond) * crowd.seconds);
  }
  return s;
}

// The values pass through C varargs: a std::string must be given as c_str(), and each value must
// have the type its conversion expects. The result holds at most 511 characters; snprintf cuts off
// the rest.
std::string Format(const char* format, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

std::string Seconds(const std::optional<double>& value) { return value ? Format("%.1f", *value) : "-"; }
// The time as a multiple of limit: 41.1 s against a T* of 27.4 s gives "1.50".
std::string Ratio(const std::optional<double>& value, double limit) {
  return value ? Format("%.2f", *value / limit) : "-";
}
std::string Arrivals(const ReleaseDaySetting& setting) {
  if (setting.arrivalGap.count() == 0) return "all arriving at once";
  return Format("arrivals %lld ms apart", static_cast<long long>(setting.arrivalGap.count()));
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

// inst's own cost per client, up to its complete download.
std::string UsageLine(const CrowdResult& crowd) {
  // residentMiB and cpuShare grow together, so one count serves both; starts has a count of its
  // own.
  std::vector<double> residentMiB;
  std::vector<double> cpuShare;
  std::vector<double> starts;
  for (const MemberOutcome& m : crowd.members) {
    // Taken before the check below, so a member that made progress but never completed still
    // counts among the starts.
    if (m.progressSeconds) starts.push_back(*m.progressSeconds);
    // The time is the divisor of the processor share, so a member without a time above 0 is left
    // out of both usage lists.
    if (!m.usage || !m.seconds || *m.seconds <= 0) continue;
    residentMiB.push_back(static_cast<double>(m.usage->peakResidentBytes) / kMiB);
    // 3 s of processor time over a download of 60 s is 0.05, printed as 5.0 % of one core.
    cpuShare.push_back(m.usage->cpuSeconds / *m.seconds);
  }
  std::string line;
  if (!starts.empty()) {
    std::sort(starts.begin(), starts.end());
    line = Format("inst's start, to its first progress (the .torrent fetched): median %.1f s, slowest %.1f s\n",
                  *bench::Quantile(starts, starts.size(), 0.5), starts.back());
  }
  if (residentMiB.empty()) return line;
  // Each list is sorted by itself, so the median memory and the median processor time may belong
  // to different members.
  std::sort(residentMiB.begin(), residentMiB.end());
  std::sort(cpuShare.begin(), cpuShare.end());
  const size_t n = residentMiB.size();
  return line + Format("inst per client, up to its complete download: peak resident memory median %.1f MiB, most %.1f MiB; "
                "processor time median %.1f %%, most %.1f %% of one core\n",
                *bench::Quantile(residentMiB, n, 0.5), residentMiB.back(), 100 * *bench::Quantile(cpuShare, n, 0.5),
                100 * cpuShare.back());
}

}  // namespace

std::string FormatReport(const ReleaseDaySetting& setting, const std::vector<CrowdResult>& crowds) {
  const double limit = PhysicalLimitSeconds(setting);
  const auto file = static_cast<double>(setting.payloadBytes);
  std::string out;
  // The piece size comes from the first crowd's result, which has it from the .torrent, because
  // the setting's own value may be 0 for the script's default. Without crowds it prints as 0.
  out += Format(
      "release day: %d clients x %.0f MiB in pieces of %d KiB; vendor uplink C %.0f KiB/s (tracker, web seed%s); "
      "home lines D %.0f KiB/s down, U %.0f KiB/s up; %s\n",
      setting.clients, file / kMiB, crowds.empty() ? 0 : crowds.front().pieceBytes / 1024,
      static_cast<double>(setting.vendorBytesPerSecond) / kKiB,
      setting.vendorSeeder ? ", a seeder" : "", static_cast<double>(setting.downloadBytesPerSecond) / kKiB,
      static_cast<double>(setting.uploadBytesPerSecond) / kKiB,
      Arrivals(setting).c_str());
  out += Format("vendor: nginx with deploy/nginx/inst.conf, %s\n",
                setting.vendorUplinkScript ? "its uplink shaped by deploy/uplink/inst-uplink"
                                           : "its uplink not shaped (--no-uplink-script)");
  // The three terms of T* are worked out again here to show which one binds. For the default
  // setting they are 32/4 = 8 s, 32/8 = 4 s and 24 x 32 / (4 + 24 x 1) = 27.4 s, so T* is 27.4 s.
  out += Format("T* = max(F/C %.1f s, F/D %.1f s, N F/(C + N U) %.1f s) = %.1f s\n",
                file / static_cast<double>(setting.vendorBytesPerSecond),
                file / static_cast<double>(setting.downloadBytesPerSecond),
                setting.clients * file /
                    static_cast<double>(setting.vendorBytesPerSecond + setting.clients * setting.uploadBytesPerSecond),
                limit);
  out += "times: from each client's start to its complete download; vendor: all its uplink sent (web seed, tracker,\n"
         "seeder), headers and all (a crowd of curl shows about 101 %); share: of N x F; link use: of what C carries\n"
         "from the first start to the last completion; CPU and memory: the whole machine's during the crowd\n\n";
  // The widths must agree with those of the rows below, where a percent sign takes a column of its
  // own: %6.1f%% fills the %7s of "share", and %7.0f%%/%4.0f%% the %14s of the CPU column.
  out += Format("%-7s %6s %9s %6s %7s %6s %10s %6s %11s %7s %9s %14s %9s\n", "crowd", "done", "median s", "x T*",
                "p90 s", "x T*", "slowest s", "x T*", "vendor MiB", "share", "link use", "CPU mean/peak", "mem GiB");
  // Collected while the rows are printed, so that the failures follow the whole table instead of
  // breaking it up.
  std::string failures;
  for (const CrowdResult& crowd : crowds) {
    const Summary s = Summarise(setting, crowd);
    out += Format("%-7s %6s %9s %6s %7s %6s %10s %6s %11.1f %6.1f%% %8.0f%% %7.0f%%/%4.0f%% %9.1f%s\n",
                  KindName(crowd.kind), Format("%d/%d", s.done, setting.clients).c_str(), Seconds(s.median).c_str(),
                  Ratio(s.median, limit).c_str(), Seconds(s.p90).c_str(), Ratio(s.p90, limit).c_str(),
                  Seconds(s.slowest).c_str(), Ratio(s.slowest, limit).c_str(),
                  static_cast<double>(crowd.vendorWireBytes) / kMiB, 100 * s.vendorShare, 100 * s.linkUse,
                  100 * crowd.load.meanBusy, 100 * crowd.load.peakBusy,
                  static_cast<double>(crowd.load.peakUsedBytes) / kGiB, crowd.interrupted ? "  (interrupted)" : "");
    if (setting.vendorSeeder) {
      out += Format("%-7s   of which the vendor seeder's payload %.1f MiB\n", "",
                    static_cast<double>(crowd.vendorSeederBytes) / kMiB);
    }
    // The check for bytes above 0 also guards the division that gives the percentage.
    if (crowd.webSeedPieces && crowd.webSeedPieces->bytes > 0) {
      out += Format(
          "%-7s   web seeds sent %.1f MiB of pieces, %.1f %% of it to a client while another had the piece (piece "
          "maps of %d clients)\n",
          "", static_cast<double>(crowd.webSeedPieces->bytes) / kMiB,
          100.0 * static_cast<double>(crowd.webSeedPieces->hadByAnotherBytes) /
              static_cast<double>(crowd.webSeedPieces->bytes),
          crowd.webSeedPieces->clientsSeen);
    }
    // RunCrowd works out this figure for curl's crowd too, but curl passes no pieces on to other
    // clients, so it would say nothing about sharing.
    if (crowd.uplinkUse && crowd.kind != CrowdKind::kCurl) {
      out += Format("%-7s   home uplinks carried %.0f %% of U while their owners downloaded\n", "",
                    100 * *crowd.uplinkUse);
    }
    // Clients are numbered from 1, as in the names of the members' run folders: index 0 is client
    // 1 and member-1.
    for (size_t i = 0; i < crowd.members.size(); ++i) {
      if (!crowd.members[i].failure.empty()) {
        failures += Format("  %s client %zu: %s\n", KindName(crowd.kind), i + 1, crowd.members[i].failure.c_str());
      }
    }
  }
  if (!failures.empty()) out += "\nfailed:\n" + failures;

  out += "\nthe machine held: ";
  for (const CrowdResult& crowd : crowds) {
    const Summary s = Summarise(setting, crowd);
    out += Format("%s %d of %d; ", KindName(crowd.kind), s.done, setting.clients);
  }
  out += "(completed; inst: also installed and seeding)\n";
  const InstGoals goals = GoalsFor(setting);
  // Looked up before the goals are judged, so the order of the crowds does not matter. It stays
  // empty without a crowd of aria2c, and the goal for the vendor's share is then left out.
  std::optional<double> aria2Share;
  for (const CrowdResult& crowd : crowds) {
    if (crowd.kind == CrowdKind::kAria2) aria2Share = Summarise(setting, crowd).vendorShare;
  }
  for (const CrowdResult& crowd : crowds) {
    if (crowd.kind != CrowdKind::kInst) continue;
    const Summary s = Summarise(setting, crowd);
    // The verdict compares the unrounded time, so with a goal of 1.50 a ratio of 1.504 prints as
    // 1.50 and is still MISSED. A crowd without a median misses the goal.
    out += Format("goals of inst: median %s x T* <= %.2f: %s", Ratio(s.median, limit).c_str(), goals.median,
                  Verdict(s.median && *s.median <= goals.median * limit));
    if (goals.slowest) {
      out += Format("; slowest %s x T* <= %.2f: %s", Ratio(s.slowest, limit).c_str(), *goals.slowest,
                    Verdict(s.slowest && *s.slowest <= *goals.slowest * limit));
    }
    if (aria2Share) {
      out += Format("; vendor share %.1f %% <= aria2c's %.1f %%: %s", 100 * s.vendorShare, 100 * *aria2Share,
                    Verdict(s.vendorShare <= *aria2Share));
    }
    out += "\n" + UsageLine(crowd);
  }
  return out;
}

fs::path WritePlot(const ReleaseDaySetting& setting, const std::vector<CrowdResult>& crowds, const fs::path& folder) {
  fs::create_directories(folder);
  // Absolute, because the script names its output and data files by this path and must find them
  // from whatever directory gnuplot is run in.
  const fs::path png = fs::absolute(folder) / "cdf.png";
  const double limit = PhysicalLimitSeconds(setting);
  std::string plots;
  for (const CrowdResult& crowd : crowds) {
    const std::string name = KindName(crowd.kind);
    std::ofstream data(folder / (name + ".dat"));
    // Starts the curve at the origin; without it the curve would begin at the first completion.
    data << "0 0\n";
    const std::vector<double> times = CompletionTimes(crowd);
    // The share is of all clients, not of those that finished: with 24 clients the first time is
    // written with 1/24, and if only 12 complete the curve ends at 0.5.
    for (size_t i = 0; i < times.size(); ++i) {
      data << times[i] << ' ' << static_cast<double>(i + 1) / setting.clients << '\n';
    }
    // Each member in the order it arrived: its start, its time, and when it finished.
    std::ofstream members(folder / (name + "-members.txt"));
    // inst's "progress": from its start to its first progress, the .torrent fetched.
    members << Format("# the first start at %.3f (Unix seconds)\n", crowd.beganUnix)
            << "# member  start s  time s  finish s  progress s\n";
    // startedAt is shorter than members when the run ended before every member had started, so
    // both sizes bound the loop.
    for (size_t i = 0; i < crowd.members.size() && i < crowd.startedAt.size(); ++i) {
      const MemberOutcome& m = crowd.members[i];
      // Only the time is asked for here: a member that has one but failed is listed in this file,
      // though it is missing from the .dat file.
      if (!m.seconds) continue;
      members << Format("%8zu %8.1f %7.1f %9.1f %11s\n", i + 1, crowd.startedAt[i], *m.seconds,
                        crowd.startedAt[i] + *m.seconds, m.progressSeconds ? Format("%.1f", *m.progressSeconds).c_str() : "-");
    }
    // Builds one plot command for all crowds: the first adds "plot", the later ones a comma. "with
    // steps" keeps the share level until the next completion and then raises it.
    plots += (plots.empty() ? "plot " : ", ") +
             ("'" + (png.parent_path() / (name + ".dat")).string() + "' using 1:2 with steps lw 2 title '" + name + "'");
  }
  {
    // The enclosing block closes the script, and so flushes it, before gnuplot reads it below.
    std::ofstream script(folder / "cdf.gp");
    // The plot command goes last, since gnuplot applies to it only the settings made before it.
    // The arrow and label for T* take x from the time axis and y from the graph's height, so the
    // line spans the plot whatever the y range is.
    script << "set terminal pngcairo size 1000,620\n"
           << "set output '" << png.string() << "'\n"
           << Format("set title \"release day: %d clients x %.0f MiB, C %.0f KiB/s, D %.0f KiB/s, U %.0f KiB/s, %s\"\n",
                     setting.clients, static_cast<double>(setting.payloadBytes) / kMiB,
                     static_cast<double>(setting.vendorBytesPerSecond) / kKiB,
                     static_cast<double>(setting.downloadBytesPerSecond) / kKiB,
                     static_cast<double>(setting.uploadBytesPerSecond) / kKiB,
                     Arrivals(setting).c_str())
           << "set xlabel \"completion time from the client's start (s)\"\n"
           << "set ylabel 'share of clients complete'\n"
           << "set yrange [0:1.05]\nset xrange [0:*]\nset key bottom right\nset grid\n"
           << Format("set arrow from %.3f, graph 0 to %.3f, graph 1 nohead dashtype 2 lw 2 lc rgb 'black'\n", limit,
                     limit)
           << Format("set label \"T* = %.1f s\" at %.3f, graph 0.97 right offset -0.5,0\n", limit, limit) << plots
           << "\n";
  }
  const fs::path gnuplot = BENCH_GNUPLOT;
  std::error_code error;
  // The error code keeps a failing lookup from throwing; the caller gets an empty path, as it does
  // when gnuplot exits with an error.
  if (gnuplot.empty() || !fs::exists(gnuplot, error)) return {};
  const int status = swarm::RunProgram({gnuplot.string(), (folder / "cdf.gp").string()}, folder / "gnuplot.log");
  return status == 0 ? png : fs::path();
}

}  // namespace release_day
