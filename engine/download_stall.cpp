#include "engine/download_stall.h"

bool CDownloadStall::Observe(int64_t payloadBytes, bool running, uint64_t nowMs) {
  // A pause or a file check starts the wait again: the time without bytes
  // counts only while the download could have had them.
  if (!m_seen || !running || payloadBytes != m_payloadBytes) {
    m_seen = true;
    m_payloadBytes = payloadBytes;
    m_sinceMs = nowMs;
    return false;
  }
  return nowMs - m_sinceMs >= kDownloadStallMs;
}
