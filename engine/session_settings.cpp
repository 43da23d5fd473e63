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
// The 0.15 session's values that 2.0's preset changed.
constexpr int kUploadSlots = 8;
constexpr int kSendBufferWatermark = 5 * 1024 * 1024;
constexpr int kActiveTorrents = 2000;
constexpr int kConnections = 200;
// The preset's 8 disk threads are all woken for every disk job (notify_all):
// each woke about 145 times a second in a release-day crowd, over a
// thousand context switches a second for one download. 0.15 had one disk
// thread; two keep a line's 8 MiB/s well ahead of the disk.
constexpr int kDiskThreads = 2;

// The library takes rates as a 32-bit count of bytes per second.
int KiBToBytesPerSecond(int32_t kib) {
  return static_cast<int>(std::min<int64_t>(kib * kBytesPerKiB, std::numeric_limits<int>::max()));
}

}  // namespace

lt::settings_pack EngineSessionSettings(CConfigStore& store) {
  using sp = lt::settings_pack;

  // Differences from the 0.15 session this configuration stands for:
  // - The preset comes first, then the engine's values, then the configured
  //   limits. 2.0's high_performance_seed() is not 0.15's; of the values the
  //   0.15 session ran with, four differ and are set back here:
  //   . unchoke_slots_limit: -1 in the preset (every interested peer
  //     unchoked, so the 60 KiB/s cap is spread over all of them); 8, the
  //     library's default, fixed (auto_upload_slots false is
  //     choking_algorithm fixed_slots_choker, which the preset also sets).
  //   . send_buffer_watermark: 3 MiB in the preset; 5 MiB.
  //   . active_limit: 20000 in the preset; 2000, as active_seeds already is.
  //   . connections_limit: 8000 in the preset; 200, the library's default
  //     that stays when max_connections is 0 or below.
  //   And aio_threads, which 0.15 did not have (one disk thread): 8 in the
  //   preset; 2.
  //   2.0's other preset values are kept.
  // - cache_size, cache_buffer_chunk_size, cache_expiry, read/write_cache_line_size
  //   and low_prio_disk are gone or inert: 2.0 does disk I/O through mmap.
  // - allow_multiple_connections_per_ip left the preset and is set here.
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
  pack.set_int(sp::unchoke_slots_limit, kUploadSlots);
  pack.set_int(sp::send_buffer_watermark, kSendBufferWatermark);
  pack.set_int(sp::active_limit, kActiveTorrents);
  pack.set_int(sp::active_seeds, kActiveTorrents);
  pack.set_int(sp::connections_limit, kConnections);
  pack.set_int(sp::aio_threads, kDiskThreads);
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
