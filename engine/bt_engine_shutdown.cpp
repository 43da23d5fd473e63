// The engine's end: the poll timer stops, and at process exit the session is
// paused, an unfinished download's resume data saved and the session released.
#include <exception>

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_status.hpp>

#include "config/config_store.h"
#include "config/utf8_path.h"
#include "engine/bt_engine.h"
#include "engine/resume_answers.h"

CBTEngine::~CBTEngine() {
  // Runs while the process's globals are destroyed: a library error here must
  // not end the process in std::terminate.
  try {
    Shutdown(true);
  } catch (const std::exception&) {
  }
}

void CBTEngine::Shutdown(bool releaseSession) {
  if (m_state == STATE_PREPARING) return;
  if (m_timerId != 0) KillTimer(nullptr, m_timerId);
  if (!releaseSession) return;
  if (!m_session) return;
  m_session->pause();
  // A download that cannot progress is still a download to continue.
  if (m_state == STATE_DOWNLOADING || m_state == STATE_DOWNLOAD_FAILED) SaveResumeData();
  m_session.reset();
}

void CBTEngine::SaveResumeData() {
  int requested = 0;
  for (const lt::torrent_handle& handle : m_torrents) {
    if (!handle.is_valid()) continue;
    if (handle.flags() & lt::torrent_flags::paused) continue;
    if (!handle.status().has_metadata) continue;
    handle.save_resume_data(lt::torrent_handle::flush_disk_cache | lt::torrent_handle::save_info_dict);
    ++requested;
  }
  WriteResumeAnswers(*m_session, requested, ToUtf8Path(g_ConfigStore.GetString("temp_path")));
}
