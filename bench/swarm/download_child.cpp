/*
 * Downloads one torrent with the engine and prints its figures as one line on stdout. The settings
 * and the silent notify sink are put in place before the engine is constructed and given the
 * torrent. One loop then sleeps, polls the engine, and samples its state and the process's memory.
 * The line is printed whether or not the download completed, so the exit status alone tells
 * success.
 */
#include "download_child.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <libtorrent/peer_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "config/config_store.h"
#include "config/utf8_path.h"
#include "engine/bt_engine.h"
#include "engine/bt_notify.h"

namespace {

class SilentNotify final : public IBTNotifyUI {
 public:
  void OnTorrentSize(const char*) override {}
  void OnProgress(double, const char*, const char*, int) override {}
};

// Resident anonymous memory: what the process holds beyond the mapped file.
long RssAnonKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "RssAnon:") {
      status >> value;
      return value;
    }
    // Drops the rest of the line, so that the next word read is a key again and not a value.
    status.ignore(256, '\n');
  }
  return 0;
}

// What the polls saw of the floor and the state, in seconds from the start.
struct PollWatch {
  bool downloadFailed = false;
  double trackerAnswered = -1;
  double fullSpeed = -1;
  bool connectingAtFullSpeed = false;

  void Look(const CBTEngine& engine, double seconds) {
    // Latched, because a later poll may find the engine in another state again.
    downloadFailed = downloadFailed || engine.State() == STATE_DOWNLOAD_FAILED;
    const lt::torrent_handle& torrent = engine.m_torrents.front();
    // The floor's own sign of an answer: a tracker that worked.
    if (trackerAnswered < 0 && !torrent.status().current_tracker.empty()) trackerAnswered = seconds;
    // Only the first sighting counts, and none before the tracker's answer. The answer is recorded
    // just above, so one poll can set both times to the same value.
    if (trackerAnswered < 0 || fullSpeed >= 0 || !(engine.m_webSeedFloor.Pace() == WebSeedPace{true, 0})) return;
    fullSpeed = seconds;
    std::vector<lt::peer_info> peers;
    torrent.get_peer_info(peers);
    for (const lt::peer_info& peer : peers) {
      connectingAtFullSpeed = connectingAtFullSpeed || bool(peer.flags & lt::peer_info::connecting);
    }
  }
};

}  // namespace

int RunDownloadChild(int argc, char** argv) {
  // The count includes the program's name and --download, which leaves the four operands in
  // argv[2] to argv[5].
  if (argc < 6) return 2;
  g_ConfigStore.SetString("temp_path", Utf8ToWide(std::string(argv[3]) + "/"));
  g_ConfigStore.SetString("track_server", Utf8ToWide(argv[4]));
  g_ConfigStore.SetString("url_seed", Utf8ToWide(argv[5]));
  g_ConfigStore.SetInt("interval", 0);
  g_pNotifyUI.Set(std::make_shared<SilentNotify>());

  CBTEngine engine;
  const auto began = std::chrono::steady_clock::now();
  if (!engine.AddTorrent(Utf8ToWide(argv[2]))) return 3;
  engine.SetState(STATE_DOWNLOADING);
  long peakAnon = 0;
  PollWatch watch;
  // The parent's timeout ends a run sooner; this only bounds a child left alone.
  const auto deadline = began + std::chrono::minutes(60);
  while (engine.State() != STATE_DOWNLOADED && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    engine.Poll();
    watch.Look(engine, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    // A sampled peak: a rise and fall between two polls goes unseen.
    peakAnon = std::max(peakAnon, RssAnonKiB());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const long long received = engine.m_torrents.front().status().total_payload_download;
  std::printf(
      "seconds=%.3f peak_anon_kib=%ld received=%lld download_failed=%d tracker_answered_s=%.3f full_speed_s=%.3f "
      "connecting_at_full_speed=%d\n",
      seconds, peakAnon, received, watch.downloadFailed ? 1 : 0, watch.trackerAnswered, watch.fullSpeed,
      watch.connectingAtFullSpeed ? 1 : 0);
  std::fflush(stdout);
  g_pNotifyUI.Reset();
  // 2 means missing arguments, 3 a torrent that was not added, 4 a download still incomplete at
  // the deadline.
  return engine.State() == STATE_DOWNLOADED ? 0 : 4;
}
