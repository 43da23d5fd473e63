// Web seeds against a busy origin, with real servers: an error answer never
// ends a web seed for the run, a busy seed is asked again only after its
// Retry-After, a gone path yields to the next of its server (a url-list
// folder included), a peer that never connects holds a lone client at the
// floor for two seconds at most, and a web seed is asked for the pieces the
// pick chose, not their neighbours.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <libtorrent/peer_info.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include "engine/web_seed_floor.h"
#include "engine_sandbox.h"
#include "swarm/metainfo_maker.h"
#include "swarm/scripted_http_server.h"
#include "swarm/swarm.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kFloor = 256 * 1024;
constexpr char kWebSeedPath[] = "/VI2011/VI2011_X64.EXE";

// A swarm without a web seed of its own: its tracker, and a scripted server
// for the web seeds.
class WebSeedErrors : public EngineSandbox {
 protected:
  void StartSwarm(int64_t payloadSize, int pieceSize = 0) {
    swarm::SwarmOptions options;
    options.folder = Folder() / "swarm";
    options.payloadSize = payloadSize;
    options.pieceSize = pieceSize;
    options.serveWebSeed = false;
    m_swarm = std::make_unique<swarm::Swarm>(options);
    m_server = std::make_unique<swarm::ScriptedHttpServer>("127.0.0.1");
    m_server->Serve(kWebSeedPath, m_swarm->PayloadFile());
    SetString("url_seed", m_server->BaseUrl() + kWebSeedPath);
  }
  // The swarm's payload in a .torrent of the same info hash that names web seeds.
  fs::path TorrentWithUrlList(const std::vector<std::string>& webSeeds) {
    const fs::path torrent = Folder() / "with-url-list.torrent";
    swarm::TorrentOptions withUrlList;
    withUrlList.trackers = {m_swarm->AnnounceUrl()};
    withUrlList.webSeeds = webSeeds;
    withUrlList.pieceSize = m_swarm->Options().pieceSize;
    withUrlList.tag = m_swarm->Options().folder.string();
    swarm::WriteFile(torrent, swarm::MakeTorrent(m_swarm->PayloadFile(), withUrlList));
    return torrent;
  }
  void Admit(const fs::path& torrent, int floor = kFloor) {
    g_ConfigStore.SetInt("interval", 0);
    SetString("track_server", m_swarm->AnnounceUrl());
    m_engine.m_webSeedFloor = CWebSeedFloor(floor);
    ASSERT_TRUE(m_engine.AddTorrent(torrent.wstring()));
    m_engine.SetState(STATE_DOWNLOADING);
  }
  bool Downloaded(std::chrono::seconds timeout) {
    return PollUntil(m_engine, [&] { return m_engine.State() == STATE_DOWNLOADED; }, timeout);
  }
  void ExpectWholePayload() {
    EXPECT_EQ(swarm::Sha256OfFile(TempFolder() / m_swarm->Options().name), m_swarm->PayloadSha256());
  }

  CBTEngine m_engine;
  std::unique_ptr<swarm::Swarm> m_swarm;
  std::unique_ptr<swarm::ScriptedHttpServer> m_server;
};

TEST_F(WebSeedErrors, ABusySeedIsAskedAgainOnlyAfterItsRetryAfterUntilTheDownloadFinishes) {
  StartSwarm(4 * swarm::kMiB);
  // Longer than the first back-off (two seconds at most) and the library's
  // next second to connect: a client that did not read it comes back sooner.
  constexpr int kRetryAfterSeconds = 4;
  // The first look after the tracker's answer finds no peer yet and takes the
  // web seed at full speed; the next finds the tracker's peer on its way and
  // starts the seed afresh, closing a connection whose answer may not have
  // been read. The seed turns busy once that start is over, so that every busy
  // answer is one the client could read.
  const auto settled = swarm::ScriptedHttpServer::Clock::now() + 3s;
  m_server->Stall(kWebSeedPath, 3s);
  ASSERT_NO_FATAL_FAILURE(Admit(m_swarm->TorrentFile()));
  std::this_thread::sleep_until(settled - 100ms);
  m_server->Answer(kWebSeedPath, 503, kRetryAfterSeconds, 10s);
  ASSERT_TRUE(Downloaded(60s)) << "a busy web seed ended the download";
  ExpectWholePayload();
  m_engine.Shutdown(true);

  // The client reads a connection's first busy answer and closes it; what it
  // sent on it before reading that is no asking again. Asking again is a new
  // connection.
  const std::vector<swarm::ScriptedHttpServer::Request> requests = m_server->Requests(kWebSeedPath);
  std::string log;
  const auto since = [&](swarm::ScriptedHttpServer::Clock::time_point at) {
    return std::to_string(std::chrono::duration<double>(at - requests[0].at).count());
  };
  for (const auto& request : requests) {
    log += "\n  connection " + std::to_string(request.connection) + " (opened at " + since(request.connectedAt) +
           " s): " + std::to_string(request.status) + " at " + since(request.at) + " s";
  }
  std::set<int> busyConnections;
  for (const auto& request : requests) {
    if (request.status != 503 || !busyConnections.insert(request.connection).second) continue;
    std::optional<swarm::ScriptedHttpServer::Clock::time_point> next;
    for (const auto& later : requests) {
      if (later.connectedAt > request.at && (!next || later.connectedAt < *next)) next = later.connectedAt;
    }
    if (!next) continue;
    EXPECT_GE(*next - request.at, std::chrono::seconds(kRetryAfterSeconds))
        << "asked again before its Retry-After, after the busy answer on connection " << request.connection
        << "; the requests:" << log;
  }
  EXPECT_GE(busyConnections.size(), 2u) << "the seed was not asked again while busy; the requests:" << log;
}

struct GonePathCase {
  const char* name;
  const char* urlListEntry;  // on the scripted server; "/" at the end: a folder
  int status;
};
void PrintTo(const GonePathCase& c, std::ostream* out) { *out << c.name; }

class GonePath : public WebSeedErrors, public ::testing::WithParamInterface<GonePathCase> {};

// The .torrent's own path on the server is gone (a release the server no
// longer keeps, a front without the releases folder): the library would
// never ask it again, and as the server's one attached seed it would keep
// the setting's path, which serves, away.
TEST_P(GonePath, YieldsToTheNextPathOfItsServer) {
  StartSwarm(4 * swarm::kMiB);
  const std::string entry = GetParam().urlListEntry;
  const std::string fileOfEntry = entry.ends_with('/') ? entry + m_swarm->Options().name : entry;
  m_server->Answer(fileOfEntry, GetParam().status, std::nullopt);
  ASSERT_NO_FATAL_FAILURE(Admit(TorrentWithUrlList({m_server->BaseUrl() + entry})));
  ASSERT_TRUE(Downloaded(60s)) << "the server's path that serves was never attached";
  ExpectWholePayload();
  m_engine.Shutdown(true);
  EXPECT_FALSE(m_server->Requests(fileOfEntry).empty()) << "the .torrent's own path was not tried first";
}

INSTANTIATE_TEST_SUITE_P(Answers, GonePath,
                         ::testing::Values(GonePathCase{"ReleasePathNotFound", "/releases/gone/VI2011_x64.exe", 404},
                                           GonePathCase{"ReleasePathGone", "/releases/gone/VI2011_x64.exe", 410},
                                           GonePathCase{"FolderNotFound", "/releases/gone/", 404}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// An address whose packets vanish: they leave by a veth pair whose other end
// takes no frame for the neighbour's fixed hardware address, so not even ARP
// or an ICMP error answers. Only inside the test's own network namespace.
struct SilentAddress {
  SilentAddress()
      : made(std::system("ip link add inst-void0 type veth peer name inst-void1 && ip link set inst-void0 up && "
                         "ip link set inst-void1 up && ip addr add 198.18.77.1/24 dev inst-void0 && "
                         "ip neigh add 198.18.77.2 lladdr 02:00:00:00:00:02 dev inst-void0 nud permanent") == 0) {}
  ~SilentAddress() { (void)std::system("ip link del inst-void0 2>/dev/null"); }
  const bool made;
};

// A peer the tracker names whose SYNs vanish (behind NAT) stays in TCP
// connect for the library's whole connect time-out.
TEST_F(WebSeedErrors, APeerThatNeverConnectsHoldsALoneClientAtTheFloorForTwoSecondsAtMost) {
  const SilentAddress silent;
  ASSERT_TRUE(silent.made) << "run inside a private network namespace as root";
  StartSwarm(32 * swarm::kMiB);
  ASSERT_NO_FATAL_FAILURE(Admit(m_swarm->TorrentFile()));
  m_engine.m_torrents.front().connect_peer(lt::tcp::endpoint(lt::make_address("198.18.77.2"), 6881));
  const auto began = Clock::now();
  const auto stillConnecting = [&] {
    std::vector<lt::peer_info> peers;
    m_engine.m_torrents.front().get_peer_info(peers);
    return std::any_of(peers.begin(), peers.end(),
                       [](const lt::peer_info& peer) { return bool(peer.flags & lt::peer_info::connecting); });
  };
  ASSERT_TRUE(PollUntil(m_engine, [&] { return m_engine.m_webSeedFloor.Pace() == WebSeedPace{true, 0}; }, 30s));
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  EXPECT_TRUE(stillConnecting()) << "the peer's connect ended first: the case was not made";
  // The tracker's answer and two seconds, on a busy machine.
  EXPECT_LT(seconds, 6.0) << "held at the floor while the peer was connecting";
  m_engine.Shutdown(true);
}

struct RangeCase {
  const char* name;
  int floor;
  int pieceSize;
};
void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.name; }

class WebSeedRanges : public WebSeedErrors, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(WebSeedRanges, AreThePiecesThePickChose) {
  const int piece = GetParam().pieceSize;
  StartSwarm(8 * swarm::kMiB, piece);
  ASSERT_NO_FATAL_FAILURE(Admit(m_swarm->TorrentFile(), GetParam().floor));
  ASSERT_TRUE(Downloaded(60s));
  m_engine.Shutdown(true);
  // Two picks next to each other go out as one range, and a connection the
  // floor restarts asks for the rest of its piece: most ranges are one piece.
  int onePiece = 0;
  const auto requests = m_server->Requests(kWebSeedPath);
  for (const auto& request : requests) {
    ASSERT_GE(request.first, 0) << "a request without a range";
    if (request.last - request.first + 1 == piece) ++onePiece;
  }
  EXPECT_GE(2 * onePiece, static_cast<int>(requests.size())) << onePiece << " of " << requests.size();
}

INSTANTIATE_TEST_SUITE_P(
    Floors, WebSeedRanges,
    ::testing::Values(RangeCase{"QuarterMiBPieces", 256 * 1024, 256 * 1024},
                      RangeCase{"MebibytePieces", 2 * 1024 * 1024, 1024 * 1024},
                      RangeCase{"LargerPieces", 256 * 1024, 2 * 1024 * 1024},
                      RangeCase{"WithoutAFloorToo", 0, 256 * 1024}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
