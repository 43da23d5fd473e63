// The session's configuration, read back from the running session and from
// what it puts on the wire.
#include <algorithm>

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

TEST_F(SessionConfig, DefaultsAreInForceInTheRunningSession) {
  CBTEngine engine;
  engine.Init();
  EXPECT_EQ(engine.State(), STATE_STARTED);
  EXPECT_NE(engine.m_timerId, 0u);
  ASSERT_TRUE(engine.m_session);

  const sp settings = engine.m_session->get_settings();
  EXPECT_EQ(settings.get_str(sp::peer_fingerprint), std::string("-HT10A\xFB-", 8));
  EXPECT_FALSE(settings.get_bool(sp::enable_dht));
  EXPECT_FALSE(engine.m_session->is_dht_running());
  EXPECT_TRUE(settings.get_bool(sp::enable_upnp));
  EXPECT_TRUE(settings.get_bool(sp::enable_natpmp));
  EXPECT_TRUE(settings.get_bool(sp::enable_lsd));
  EXPECT_EQ(settings.get_int(sp::alert_mask), static_cast<int>(lt::alert_category::error));
  EXPECT_EQ(settings.get_int(sp::min_announce_interval), 60);
  EXPECT_EQ(settings.get_int(sp::seeding_piece_quota), 6);
  EXPECT_TRUE(settings.get_bool(sp::allow_multiple_connections_per_ip));
  EXPECT_EQ(settings.get_int(sp::choking_algorithm), static_cast<int>(sp::fixed_slots_choker));
  // Peers are reached over TCP at once, and may still reach this session over uTP.
  EXPECT_FALSE(settings.get_bool(sp::enable_outgoing_utp));
  EXPECT_TRUE(settings.get_bool(sp::enable_outgoing_tcp));
  EXPECT_TRUE(settings.get_bool(sp::enable_incoming_utp));
  EXPECT_EQ(settings.get_int(sp::connections_limit), 200);
  EXPECT_EQ(settings.get_int(sp::upload_rate_limit), 0);
  EXPECT_EQ(settings.get_int(sp::download_rate_limit), 0);
  // The preset's values, from high_performance_seed().
  EXPECT_EQ(settings.get_int(sp::request_timeout), 10);
  EXPECT_EQ(settings.get_int(sp::peer_timeout), 20);
  EXPECT_EQ(settings.get_int(sp::max_failcount), 1);
  EXPECT_EQ(settings.get_int(sp::file_pool_size), 500);
  EXPECT_EQ(settings.get_int(sp::unchoke_slots_limit), -1);
  EXPECT_EQ(settings.get_str(sp::listen_interfaces), "0.0.0.0:10000");
  EXPECT_EQ(settings.get_int(sp::max_retry_port_bind), 5000);
  EXPECT_GE(engine.m_session->listen_port(), 10000);
  EXPECT_LE(engine.m_session->listen_port(), 15000);
}

TEST_F(SessionConfig, LimitsAreAppliedOnlyWhenAboveZero) {
  const struct {
    int maxUp, maxDown, maxConnections, maxUploads;
    int uploadLimit, downloadLimit, connectionsLimit, unchokeSlots;
  } cases[] = {
      {100, 0, 0, 0, 102400, 0, 8000, -1},  // 0: the preset's values stay
      {-5, 50, 300, 4, 0, 51200, 300, 4},
      {3000000, -1, -1, -1, 2147483647, 0, 8000, -1},  // KiB beyond the library's 32-bit rate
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

TEST_F(SessionConfig, TakenFirstPortFallsBackWithinTheRange) {
  const int first = swarm::FreePort("0.0.0.0");
  const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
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
