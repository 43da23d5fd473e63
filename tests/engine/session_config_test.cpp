// The session's configuration, read back from the running session and from
// what it puts on the wire.
#include <algorithm>
#include <fstream>
#include <string>
#include <variant>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_status.hpp>

#include "engine_sandbox.h"
#include "swarm/child_process.h"
#include "swarm/metainfo_maker.h"
#include "wire_handshake.h"

namespace {

namespace fs = std::filesystem;
using sp = lt::settings_pack;

class SessionConfig : public EngineSandbox {
 protected:
  // A small torrent whose data is in no folder, with a tracker nobody runs.
  fs::path MakeLocalTorrent() {
    const fs::path payload = Folder() / "source" / "VI2011_x64.exe";
    swarm::MakePayload(payload, 1 << 20, 3);
    const fs::path torrent = Folder() / "VI2011_x64.exe.torrent";
    swarm::WriteFile(torrent, swarm::MakeTorrent(payload, {}));
    SetString("track_server", "http://127.0.0.1:9/announce");
    SetString("url_seed", "http://127.0.0.1:9/VI2011/VI2011_X64.EXE");
    return torrent;
  }
};

using SettingValue = std::variant<int, bool, std::string>;

SettingValue Read(const sp& pack, int setting) {
  switch (setting & sp::type_mask) {
    case sp::string_type_base:
      return pack.get_str(setting);
    case sp::bool_type_base:
      return pack.get_bool(setting);
    default:
      return pack.get_int(setting);
  }
}

struct Setting {
  const char* name;
  int setting;
  SettingValue value;
};

// Where the session differs from the library: the seeding preset the engine
// starts from, and the engine's own changes to it (broadcast_lsd has no
// setting in 2.0). Each differs from the library's defaults or from the
// preset, so none holds without the engine's configuration.
const Setting kSetApart[] = {
    {"peer_fingerprint", sp::peer_fingerprint, std::string("-HT10A\xFB-", 8)},
    {"enable_dht", sp::enable_dht, false},
    {"min_announce_interval", sp::min_announce_interval, 60},
    {"seeding_piece_quota", sp::seeding_piece_quota, 6},
    {"request_timeout", sp::request_timeout, 10},
    {"peer_timeout", sp::peer_timeout, 20},
    {"inactivity_timeout", sp::inactivity_timeout, 20},
    {"file_pool_size", sp::file_pool_size, 500},
    {"allow_multiple_connections_per_ip", sp::allow_multiple_connections_per_ip, true},
    {"max_failcount", sp::max_failcount, 1},
    {"max_rejects", sp::max_rejects, 10},
    {"send_buffer_watermark", sp::send_buffer_watermark, 5 * 1024 * 1024},
    {"active_seeds", sp::active_seeds, 2000},
    {"active_limit", sp::active_limit, 2000},
    // Two disk threads, not the preset's eight that every disk job wakes.
    {"aio_threads", sp::aio_threads, 2},
    // uTP's one UDP socket for all peers; fast peers overflow the system's.
    {"recv_socket_buffer_size", sp::recv_socket_buffer_size, 4 * 1024 * 1024},
    // Peers are reached over TCP at once.
    {"enable_outgoing_utp", sp::enable_outgoing_utp, false},
    // max_connections 200 applied; 8 fixed upload slots, the library default
    // that stays with max_uploads 0 (the preset unchokes every peer).
    {"connections_limit", sp::connections_limit, 200},
    {"unchoke_slots_limit", sp::unchoke_slots_limit, 8},
    {"listen_interfaces", sp::listen_interfaces, std::string("0.0.0.0:10000")},
    {"max_retry_port_bind", sp::max_retry_port_bind, 5000},
};

// The library's own values that the design relies on: UPnP, NAT-PMP, local
// service discovery, errors only in the alert queue, fixed upload slots, and
// uTP kept for peers that reach this session and TCP for those it reaches.
const Setting kKept[] = {
    {"enable_upnp", sp::enable_upnp, true},
    {"enable_natpmp", sp::enable_natpmp, true},
    {"enable_lsd", sp::enable_lsd, true},
    {"alert_mask", sp::alert_mask, static_cast<int>(lt::alert_category::error)},
    {"choking_algorithm", sp::choking_algorithm, static_cast<int>(sp::fixed_slots_choker)},
    {"enable_incoming_utp", sp::enable_incoming_utp, true},
    {"enable_outgoing_tcp", sp::enable_outgoing_tcp, true},
    {"upload_rate_limit", sp::upload_rate_limit, 0},
    {"download_rate_limit", sp::download_rate_limit, 0},
};

TEST_F(SessionConfig, DefaultsAreInForceInTheRunningSession) {
  CBTEngine engine;
  engine.Init();
  EXPECT_EQ(engine.State(), STATE_STARTED);
  EXPECT_NE(engine.m_timerId, 0u);
  ASSERT_TRUE(engine.m_session);

  const sp settings = engine.m_session->get_settings();
  const sp library = lt::default_settings();
  const sp preset = lt::high_performance_seed();
  for (const Setting& s : kSetApart) {
    EXPECT_EQ(Read(settings, s.setting), s.value) << s.name;
    EXPECT_TRUE(s.value != Read(library, s.setting) || s.value != Read(preset, s.setting))
        << s.name << ": the library's own value, not one the engine sets";
  }
  for (const Setting& s : kKept) {
    EXPECT_EQ(Read(settings, s.setting), s.value) << s.name;
    EXPECT_EQ(Read(library, s.setting), s.value) << s.name << ": not the library's own value";
  }
  EXPECT_FALSE(engine.m_session->is_dht_running());
  EXPECT_GE(engine.m_session->listen_port(), 10000);
  EXPECT_LE(engine.m_session->listen_port(), 15000);
}

TEST_F(SessionConfig, LimitsAreAppliedOnlyWhenAboveZero) {
  // Where a setting is 0 or below, the library's default stays: no rate
  // limit, 200 connections, 8 upload slots.
  const struct {
    int maxUp, maxDown, maxConnections, maxUploads;
    int uploadLimit, downloadLimit, connectionsLimit, unchokeSlots;
  } cases[] = {
      {100, 0, 0, 0, 102400, 0, 200, 8},
      {-5, 50, 300, 4, 0, 51200, 300, 4},
      {0, 1, 1, 12, 0, 1024, 1, 12},
      {3000000, -1, -1, -1, 2147483647, 0, 200, 8},  // KiB beyond the library's 32-bit rate
  };
  for (const auto& c : cases) {
    g_ConfigStore.SetInt("max_up", c.maxUp);
    g_ConfigStore.SetInt("max_down", c.maxDown);
    g_ConfigStore.SetInt("max_connections", c.maxConnections);
    g_ConfigStore.SetInt("max_uploads", c.maxUploads);
    CBTEngine engine;
    engine.Init();
    const sp settings = engine.m_session->get_settings();
    EXPECT_EQ(settings.get_int(sp::upload_rate_limit), c.uploadLimit) << c.maxUp;
    EXPECT_EQ(settings.get_int(sp::download_rate_limit), c.downloadLimit) << c.maxDown;
    EXPECT_EQ(settings.get_int(sp::connections_limit), c.connectionsLimit) << c.maxConnections;
    EXPECT_EQ(settings.get_int(sp::unchoke_slots_limit), c.unchokeSlots) << c.maxUploads;
  }
}

TEST_F(SessionConfig, PeerSeesTheFingerprintAndNoDhtOrPlugins) {
  const fs::path torrent = MakeLocalTorrent();
  CBTEngine engine;
  ASSERT_TRUE(engine.AddTorrent(torrent.wstring()));
  const lt::torrent_handle handle = engine.m_torrents.front();
  ASSERT_TRUE(swarm::WaitUntil([&] { return handle.status().state == lt::torrent_status::downloading; },
                               std::chrono::seconds(30)));

  const auto greeting =
      GreetPeer("127.0.0.1", engine.m_session->listen_port(), handle.info_hashes().get_best());
  ASSERT_TRUE(greeting);
  EXPECT_EQ(greeting->peerId.substr(0, 8), std::string("\x2D\x48\x54\x31\x30\x41\xFB\x2D", 8));
  // The library always sets the DHT bit; a running node would also send its port.
  constexpr int kDhtPortMessage = 9;
  EXPECT_EQ(std::count(greeting->messageIds.begin(), greeting->messageIds.end(), kDhtPortMessage), 0);
  ASSERT_FALSE(greeting->extensionHandshake.empty());
  lt::error_code ec;
  const lt::bdecode_node handshake = lt::bdecode(greeting->extensionHandshake, ec);
  ASSERT_FALSE(ec);
  const lt::bdecode_node extensions = handshake.dict_find_dict("m");
  ASSERT_TRUE(extensions);
  for (const char* plugin : {"ut_metadata", "ut_pex", "lt_tex"}) {
    EXPECT_FALSE(extensions.dict_find(plugin)) << plugin << " is offered";
  }
}

// Whether nothing holds the port, for TCP and UDP alike: a session listens on both.
bool IsFree(int port) {
  for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(static_cast<uint16_t>(port));
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint) == 0;
    if (fd >= 0) ::close(fd);
    if (!bound) return false;
  }
  return true;
}

// The first of `count` free ports in a row that no other test takes: outside
// the range the kernel hands out for port 0 (the fixtures' servers and peers)
// and past the program's own 10000 to 15000 (the engines of the tests that
// run beside this one). 0 when there is none.
int FirstOfFreePorts(int count) {
  int ephemeralLow = 32768;
  int ephemeralHigh = 60999;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralLow >> ephemeralHigh;
  for (int first = 15001; first + count - 1 <= 65535; first += count) {
    const int last = first + count - 1;
    if (last >= ephemeralLow && first <= ephemeralHigh) continue;
    bool free = true;
    for (int port = first; free && port <= last; ++port) free = IsFree(port);
    if (free) return first;
  }
  return 0;
}

TEST_F(SessionConfig, TakenFirstPortFallsBackWithinTheRange) {
  const int first = FirstOfFreePorts(11);
  ASSERT_NE(first, 0) << "no eleven free ports in a row";
  const int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(static_cast<uint16_t>(first));
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);

  g_ConfigStore.SetInt("min_port", first);
  g_ConfigStore.SetInt("max_port", first + 10);
  CBTEngine engine;
  engine.Init();
  const int port = engine.m_session->listen_port();
  ::close(blocker);
  EXPECT_GT(port, first);
  EXPECT_LE(port, first + 10);
}

TEST_F(SessionConfig, PauseAndResumeSwitchTheSession) {
  CBTEngine engine;
  engine.Init();
  EXPECT_FALSE(engine.IsPaused());
  engine.Pause();
  EXPECT_TRUE(engine.IsPaused());
  engine.Pause();
  EXPECT_TRUE(engine.IsPaused());
  engine.Resume();
  EXPECT_FALSE(engine.IsPaused());
}

}  // namespace
