#include "engine/download_stall.h"

bool CDownloadStall::Observe(int64_t payloadBytes, bool running, uint64_t nowMs) {
  // The library counts the payload anew when it announces afresh (after a
  // file check or a resume): a smaller count is a new start, not bytes.
  const bool bytesCame = m_seen && payloadBytes > m_payloadBytes;
  if (!m_seen || bytesCame) m_stalled = false;
  // A pause or a file check starts the wait again: the time without bytes
  // counts only while the download could have had them. Only bytes end a stall.
  if (!m_seen || !running || payloadBytes != m_payloadBytes) {
    m_seen = true;
    m_payloadBytes = payloadBytes;
    m_sinceMs = nowMs;
    return m_stalled;
  }
  m_stalled = m_stalled || nowMs - m_sinceMs >= kDownloadStallMs;
  return m_stalled;
}
