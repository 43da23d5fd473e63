// The end of the resume data: a complete download needs none, and a record
// that outlived its download would make the next run fetch again what the
// file already holds.
#include <libtorrent/torrent_status.hpp>

#include "config/config_store.h"
#include "config/utf8_path.h"
#include "engine/bt_engine.h"
#include "engine/resume_file.h"

void CBTEngine::RemoveResumeData() {
  const std::string folder = ToUtf8Path(g_ConfigStore.GetString("temp_path"));
  for (const lt::torrent_handle& handle : m_torrents) {
    RemoveWholeFile(ResumeFilePath(folder, handle.status(lt::torrent_handle::query_name).name));
  }
}
