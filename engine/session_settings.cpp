#include "engine/session_settings.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include <libtorrent/alert.hpp>
#include <libtorrent/fingerprint.hpp>
#include <libtorrent/session.hpp>

#include "config/config_store.h"

namespace {

constexpr int kMinAnnounceIntervalSeconds = 60;
constexpr int kSeedingPieceQuota = 6;
constexpr int64_t kBytesPerKiB = 1024;
constexpr int kSocketReceiveBuffer = 4 * 1024 * 1024;

// The library takes rates as a 32-bit count of bytes per second.
int KiBToBytesPerSecond(int32_t kib) {
  return static_cast<int>(std::min<int64_t>(kib * kBytesPerKiB, std::numeric_limits<int>::max()));
}

}  // namespace

lt::settings_pack EngineSessionSettings(CConfigStore& store) {
  using sp = lt::settings_pack;

  // Differences from the 0.15 session this configuration stands for:
  // - The preset comes first: 2.0's high_performance_seed() sets
  //   connections_limit 8000 and unchoke_slots_limit -1, so the configured
  //   limits must follow it. Its other values differ from 0.15's too
  //   (send_buffer_watermark 3 MiB, active_limit 20000); 2.0's are kept.
  // - cache_size, cache_buffer_chunk_size, cache_expiry, read/write_cache_line_size
  //   and low_prio_disk are gone or inert: 2.0 does disk I/O through mmap.
  // - allow_multiple_connections_per_ip left the preset and is set here.
  // - auto_upload_slots false is choking_algorithm fixed_slots_choker.
  // - broadcast_lsd is ignored by 2.0 and not set.
  // - Fingerprint, DHT, alert mask and listening are settings now: the
  //   fingerprint is peer_fingerprint, DHT (on by default in 2.0) is turned
  //   off, the port range is listen_interfaces plus max_retry_port_bind.
  // - UPnP, NAT-PMP and local service discovery stay on, the defaults.
  // - uTP (absent from 0.15) shares one UDP socket for all peers; at the OS's
  //   default receive buffer (208 KiB on Linux) fast peers overflow it, and
  //   each lost datagram halves uTP's window: a 4 MiB buffer keeps uTP fast.
  // - Outgoing connections are TCP. The library tries uTP first and falls back
  //   to TCP only after uTP's connect timed out: against a client that speaks
  //   TCP only (aria2c, 32 MiB on loopback) the first byte came after 5.0 s
  //   with uTP first, 2.0 s with a 500 ms uTP connect timeout, 0.9 s with TCP.
  //   uTP stays on for incoming connections, so peers that prefer it keep its
  //   yielding congestion control when they reach this program.
  sp pack = lt::high_performance_seed();
  pack.set_int(sp::min_announce_interval, kMinAnnounceIntervalSeconds);
  pack.set_int(sp::seeding_piece_quota, kSeedingPieceQuota);
  pack.set_bool(sp::allow_multiple_connections_per_ip, true);
  pack.set_int(sp::choking_algorithm, sp::fixed_slots_choker);
  pack.set_int(sp::recv_socket_buffer_size, kSocketReceiveBuffer);
  pack.set_bool(sp::enable_outgoing_utp, false);
  pack.set_bool(sp::enable_incoming_utp, true);

  pack.set_str(sp::peer_fingerprint,
               lt::generate_fingerprint(kClientName, kClientMajor, kClientMinor, kClientRevision, kClientTag));
  pack.set_bool(sp::enable_dht, false);
  pack.set_bool(sp::enable_upnp, true);
  pack.set_bool(sp::enable_natpmp, true);
  pack.set_bool(sp::enable_lsd, true);
  pack.set_int(sp::alert_mask, lt::alert_category::error);

  const int32_t maxPort = store.GetInt("max_port");
  const int32_t minPort = store.GetInt("min_port");
  pack.set_str(sp::listen_interfaces, "0.0.0.0:" + std::to_string(minPort));
  pack.set_int(sp::max_retry_port_bind, std::max(0, maxPort - minPort));

  if (store.GetInt("max_up") > 0) pack.set_int(sp::upload_rate_limit, KiBToBytesPerSecond(store.GetInt("max_up")));
  if (store.GetInt("max_down") > 0)
    pack.set_int(sp::download_rate_limit, KiBToBytesPerSecond(store.GetInt("max_down")));
  if (store.GetInt("max_connections") > 0) pack.set_int(sp::connections_limit, store.GetInt("max_connections"));
  if (store.GetInt("max_uploads") > 0) pack.set_int(sp::unchoke_slots_limit, store.GetInt("max_uploads"));
  return pack;
}
