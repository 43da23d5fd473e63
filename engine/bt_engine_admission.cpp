// Admission of the run's torrent, with the resume data of an earlier run.
#include <exception>
#include <memory>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/announce_entry.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "config/config_store.h"
#include "config/utf8_path.h"
#include "engine/bt_engine.h"
#include "engine/bt_notify.h"
#include "engine/format_size.h"
#include "engine/resume_file.h"

namespace {

constexpr int kTorrentConnectionLimit = 50;

// The parameters that the resume record gives, or the defaults when there is
// no usable record. A record of another torrent under the same name (an older
// installer) would make the session refuse the admission: it is dropped.
lt::add_torrent_params ParamsFromResumeData(const std::vector<char>& bytes, const lt::torrent_info& metainfo) {
  lt::error_code ec;
  lt::add_torrent_params params = lt::read_resume_data(bytes, ec);
  if (ec || params.info_hashes != metainfo.info_hashes()) return {};
  return params;
}

}  // namespace

bool CBTEngine::AddTorrent(const std::wstring& torrentPath) {
  if (m_state == STATE_PREPARING) {
    Init();
    if (IsFailureState(m_state)) return false;
  }
  try {
    auto metainfo = std::make_shared<lt::torrent_info>(ToUtf8Path(torrentPath));

    std::vector<char> resumeBytes;
    lt::add_torrent_params params;
    if (LoadResumeData(*metainfo, resumeBytes)) params = ParamsFromResumeData(resumeBytes, *metainfo);
    params.ti = metainfo;
    params.save_path = ToUtf8Path(g_ConfigStore.GetString("temp_path"));
    params.flags |= lt::torrent_flags::paused | lt::torrent_flags::auto_managed;

    lt::torrent_handle handle = m_session->add_torrent(std::move(params));
    handle.set_max_connections(kTorrentConnectionLimit);
    lt::announce_entry tracker(ToUtf8Path(g_ConfigStore.GetString("track_server")));
    tracker.tier = 0;
    handle.add_tracker(tracker);
    // A URL seed (BEP 19): the download server is a real source, so the
    // download also completes when no peer is there.
    handle.add_url_seed(ToUtf8Path(g_ConfigStore.GetString("url_seed")));
    m_webSeedFloor.Attach(*m_session, handle);
    handle.resume();
    m_torrents.push_back(handle);

    int64_t totalBytes = 0;
    for (const lt::torrent_handle& h : m_torrents) {
      if (const std::shared_ptr<const lt::torrent_info> ti = h.torrent_file()) totalBytes += ti->total_size();
    }
    if (const std::shared_ptr<IBTNotifyUI> ui = g_pNotifyUI.Get()) {
      ui->OnTorrentSize(FormatSize(static_cast<double>(totalBytes), nullptr).c_str());
    }
    return true;
  } catch (const std::exception&) {
    SetState(STATE_RESOURCE_FAILED);
    return false;
  }
}

bool CBTEngine::LoadResumeData(const lt::torrent_info& metainfo, std::vector<char>& bytes) {
  const std::string path = ResumeFilePath(ToUtf8Path(g_ConfigStore.GetString("temp_path")), metainfo.name());
  return ReadWholeFile(path, bytes) == WHOLE_FILE_OK;
}

std::string CBTEngine::GetTorrentName() const {
  // Nothing admitted, nothing downloaded: no name rather than a crash.
  if (m_torrents.empty()) return {};
  return m_torrents.front().status(lt::torrent_handle::query_name).name;
}
