// The progress poll: every interval + 1 ticks the torrents' status is summed,
// then either the download is declared complete or progress is reported.
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_status.hpp>

#include "config/config_store.h"
#include "engine/bt_engine.h"
#include "engine/bt_notify.h"
#include "engine/progress_report.h"

namespace {

// After the download the program keeps serving others at 60 KiB/s at most.
constexpr int kSeedingUploadLimit = 61440;

// Waiting for or running the check of the data on disk; 2.0 adds the check
// of resume data, which is the same wait.
bool IsChecking(lt::torrent_status::state_t state) {
  return state == lt::torrent_status::checking_files || state == lt::torrent_status::checking_resume_data ||
         static_cast<int>(state) == 0;
}

}  // namespace

void CALLBACK CBTEngine::OnPollTimer(HWND, UINT, UINT_PTR, DWORD) { g_BTEngine.Poll(); }

void CBTEngine::Poll() {
  if (!IsPollingState(m_state)) return;
  const std::shared_ptr<IBTNotifyUI> ui = g_pNotifyUI.Get();
  if (!ui) return;
  ++m_pollTicks;
  if (m_pollTicks <= static_cast<uint32_t>(g_ConfigStore.GetInt("interval"))) {
    // The download's first seconds: a lone download's full speed need not
    // wait for the next report.
    const uint64_t nowMs = GetTickCount64();
    if (m_session && !m_torrents.empty() && m_webSeedFloor.WantsQuickLooks(nowMs)) {
      const bool running = !m_session->is_paused() && !IsChecking(m_torrents.front().status().state);
      m_webSeedFloor.Update(*m_session, running, nowMs);
    }
    return;
  }
  m_pollTicks = 0;

  int64_t done = 0;
  int64_t wanted = 0;
  int64_t received = 0;
  int rate = 0;
  bool allFinished = true;
  bool allReady = true;
  for (const lt::torrent_handle& handle : m_torrents) {
    const lt::torrent_status status = handle.status();
    done += status.total_wanted_done;
    wanted += status.total_wanted;
    received += status.total_payload_download;
    if (status.is_finished) {
      handle.force_reannounce();
    } else {
      allFinished = false;
    }
    if (IsChecking(status.state)) allReady = false;
    rate += status.download_rate;
  }
  if (allFinished) {
    // Before the state's report, which may end the run.
    RemoveResumeData();
    if (m_session) m_webSeedFloor.Finish(*m_session);
    SetState(STATE_DOWNLOADED);
    Shutdown(false);
    lt::settings_pack limit;
    limit.set_int(lt::settings_pack::upload_rate_limit, kSeedingUploadLimit);
    if (m_session) m_session->apply_settings(std::move(limit));
    return;
  }
  // The layer's clock, which tests can fast-forward.
  const uint64_t nowMs = GetTickCount64();
  const bool running = allReady && m_session && !m_session->is_paused();
  if (m_session) m_webSeedFloor.Update(*m_session, running, nowMs);
  const bool stalled = m_stall.Observe(received, running, nowMs);
  if (m_state == STATE_DOWNLOAD_FAILED) {
    // Its text has no percentage: nothing to report until bytes come again.
    if (stalled) return;
    SetState(STATE_DOWNLOADING);
  } else if (m_state == STATE_DOWNLOADING && stalled) {
    SetState(STATE_DOWNLOAD_FAILED);
    return;
  }
  if (allReady) ReportProgress(*ui, {done, wanted, rate, m_torrents.size()});
}
