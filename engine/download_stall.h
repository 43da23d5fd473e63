// A download that cannot progress: no payload byte for a while, although
// nothing holds it back on this side.
#pragma once

#include <cstdint>

// Ninety seconds without a payload byte while the download runs.
inline constexpr uint64_t kDownloadStallMs = 90000;

class CDownloadStall {
 public:
  // One look, with the payload bytes received so far, whether the download
  // runs (not paused, not checking its files) and the time in milliseconds.
  // True from kDownloadStallMs of running without a payload byte until the
  // next byte, whatever pauses or file checks come between.
  bool Observe(int64_t payloadBytes, bool running, uint64_t nowMs);

 private:
  bool m_seen = false;
  bool m_stalled = false;
  int64_t m_payloadBytes = 0;
  uint64_t m_sinceMs = 0;
};
