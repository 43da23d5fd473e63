// The server's uplink shaped like a fast home line. A client with no peer
// takes every byte from the server anyway, so it is held to curl on the same
// line: at most a factor of curl's time, plus a margin for finding out that
// there is no peer.
#pragma once

#include <cstdint>
#include <exception>

#include "support/bridge_network.h"

inline constexpr int64_t kServerLineBytesPerSecond = 8 * 1024 * 1024;
inline constexpr double kLoneFactor = 1.25;
inline constexpr double kLoneMarginSeconds = 2.0;

// The bridge's own addresses send at the line's rate while it lives.
class ServerLine {
 public:
  explicit ServerLine(bench::Bridge& bridge) : m_bridge(bridge) { m_bridge.LimitEgress(kServerLineBytesPerSecond); }
  ~ServerLine() {
    try {
      m_bridge.LimitEgress(0);
    } catch (const std::exception&) {
      // The bridge goes with the benchmark's namespace at the latest.
    }
  }
  ServerLine(const ServerLine&) = delete;
  ServerLine& operator=(const ServerLine&) = delete;

 private:
  bench::Bridge& m_bridge;
};
