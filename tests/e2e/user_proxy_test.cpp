// The user's HTTP proxy: behind one that is the only way out, the run still
// finishes from the web seed, with the tracker and the web seed reached
// through it; a server the bypass list names is reached directly.
#include <algorithm>

#include "client_host.h"
#include "inst_run_test.h"
#include "installer_script.h"
#include "swarm/metainfo_maker.h"
#include "swarm/tiny_proxy.h"

namespace e2e {
namespace {

// The proxy on the test's end of the link, the program on the other end.
constexpr char kProxyAddress[] = "198.18.5.1";
constexpr char kProxyPrefix[] = "198.18.5.1/30";
constexpr char kClientPrefix[] = "198.18.5.2/30";
constexpr int kProxyPort = 3128;

class UserProxy : public InstRunTest {
 protected:
  // Like Launch, with the program on the client host.
  void LaunchOn(const ClientHost& host, const std::map<std::string, std::string>& extra) {
    m_desktop = std::make_unique<desktop_test::ScriptedDesktop>();
    std::map<std::string, std::string> environment = extra;
    environment[kExitCodeVariable] = "10080";
    const std::vector<std::string> argv = host.Run({m_sandbox.Executable().string()});
    m_inst = InstProcess(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()),
                         m_sandbox.Environment(m_desktop->EnvironmentEntry(), environment), m_sandbox.Log());
    ASSERT_TRUE(m_desktop->WaitForConnection(30s)) << "inst never reached the desktop";
  }

  // The requests the proxy carried to the address's path.
  static int Count(const std::vector<std::string>& requests, const std::string& address) {
    return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const std::string& request) {
      return request.starts_with("GET " + address);
    }));
  }
};

TEST_F(UserProxy, BehindAProxyThatIsTheOnlyWayOutTheRunFinishesFromTheWebSeed) {
  // Larger than two of the library's 16 MiB ranges: tinyproxy closes the
  // connection after every answer, and each range then waits for a new one.
  SwarmSetup setup;
  setup.installer.size = 40 * swarm::kMiB;
  ASSERT_NO_FATAL_FAILURE(StartSwarm(setup));
  const ClientHost host("proxyc0", kProxyPrefix, kClientPrefix);
  swarm::TinyProxy proxy(m_sandbox.Root() / "proxy", kProxyAddress, kProxyPort);
  ASSERT_NO_FATAL_FAILURE(LaunchOn(host, {{"http_proxy", proxy.Url()}}));
  ASSERT_TRUE(AwaitDownloaded());
  EXPECT_EQ(swarm::Sha256OfFile(Download()), m_swarm->PayloadSha256());

  const std::vector<std::string> requests = proxy.Requests();
  for (const std::string& request : requests) RecordProperty("request", request);
  EXPECT_GE(Count(requests, m_swarm->TorrentUrl()), 1) << "the .torrent's fetch";
  EXPECT_GE(Count(requests, m_swarm->AnnounceUrl() + "?"), 1) << "the tracker's announce";
  EXPECT_GE(Count(requests, m_swarm->WebSeedUrl()), 1) << "the web seed";
  EXPECT_LE(Count(requests, m_swarm->WebSeedUrl()), 2) << "ranges smaller than the payload, each a new connection";
}

TEST_F(UserProxy, AServerOnTheBypassListIsReachedDirectly) {
  ASSERT_NO_FATAL_FAILURE(StartSwarm({}));
  const ClientHost host("proxyc1", kProxyPrefix, kClientPrefix);
  swarm::TinyProxy proxy(m_sandbox.Root() / "proxy", kProxyAddress, kProxyPort);
  // The program runs here, beside the servers, and is told to pass them by.
  ASSERT_NO_FATAL_FAILURE(Launch(10080, {{"http_proxy", proxy.Url()}, {"no_proxy", "127.0.0.1"}}));
  ASSERT_TRUE(AwaitDownloaded());
  EXPECT_EQ(swarm::Sha256OfFile(Download()), m_swarm->PayloadSha256());
  EXPECT_EQ(proxy.Requests(), std::vector<std::string>{});
}

}  // namespace
}  // namespace e2e
