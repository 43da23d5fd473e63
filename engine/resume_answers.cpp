/*
 * Drains the session's alert queue in batches, counting each resume-data answer, good or failed,
 * against the number requested and writing the good ones to disk.
 */
#include "engine/resume_answers.h"

#include <vector>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/write_resume_data.hpp>

#include "engine/resume_file.h"

int WriteResumeAnswers(lt::session& session, int requested, const std::string& folder,
                       std::chrono::milliseconds wait) {
  int outstanding = requested;
  std::vector<lt::alert*> alerts;
  while (outstanding > 0) {
    // The wait starts afresh for each batch, so unrelated alerts can keep the loop running longer
    // than one `wait`.
    if (session.wait_for_alert(wait) == nullptr) break;
    session.pop_alerts(&alerts);
    for (lt::alert* alert : alerts) {
      if (lt::alert_cast<lt::save_resume_data_failed_alert>(alert)) {
        --outstanding;
      } else if (const auto* answer = lt::alert_cast<lt::save_resume_data_alert>(alert)) {
        --outstanding;
        WriteWholeFile(ResumeFilePath(folder, answer->torrent_name()), lt::write_resume_data_buf(answer->params));
      }
    }
  }
  return outstanding;
}
