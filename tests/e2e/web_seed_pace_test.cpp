// The web seed's pace as the real program keeps it: a download server that
// redirects to another host is held to the floor like any other, and a floor
// the vendor signed for the release replaces the one the program was built with.
#include <chrono>
#include <memory>

#include "build_config.h"
#include "inst_run_test.h"
#include "swarm/child_process.h"
#include "swarm/metainfo_maker.h"
#include "tray_texts.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBuildFloor = build_config::kWebSeedFloorKiB * 1024;
constexpr char kMovedPath[] = "/moved/VI2011_X64.EXE";
// Another host than the swarm's seeders (127.0.0.2 on): what comes from a
// server's address counts as the server's.
constexpr char kCdnAddress[] = "127.0.0.200";

Predicate DownloadStarted() {
  return [](const Event& event) { return event.kind == "tray" && text::DownloadPercent(event.Get("tip")); };
}

class WebSeedPace : public InstRunTest {
 protected:
  void SetUp() override {
    if (kBuildFloor == 0) GTEST_SKIP() << "built without a web-seed floor (INST_WEB_SEED_FLOOR_KIB=0)";
  }

  // Seconds from the first progress tooltip to the completion balloon.
  std::optional<double> TimeTheDownload() {
    if (!Await(DownloadStarted(), 60s, "the download's start")) return std::nullopt;
    const Clock::time_point start = Clock::now();
    if (!AwaitDownloaded(180s)) return std::nullopt;
    EXPECT_EQ(swarm::Sha256OfFile(Download()), m_swarm->PayloadSha256());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    RecordProperty("download_seconds", std::to_string(seconds));
    return seconds;
  }
};

TEST_F(WebSeedPace, ARedirectToAnotherHostIsHeldToTheFloor) {
  // The download server sends the web seed on to another host (a front, a
  // CDN); the library adds that host as a web seed of its own.
  swarm::HttpServer target(m_sandbox.Root() / "target", kCdnAddress, swarm::FreePort(kCdnAddress));
  SwarmSetup setup;
  setup.installer.size = static_cast<size_t>(kBuildFloor) * 16;
  setup.seeders = 1;
  setup.seederUploadLimit = kBuildFloor / 8;
  setup.webSeedRedirect = target.BaseUrl() + kMovedPath;
  ASSERT_NO_FATAL_FAILURE(StartSwarm(setup));
  target.Publish(kMovedPath, m_swarm->PayloadFile());
  ASSERT_NO_FATAL_FAILURE(Launch());
  const std::optional<double> seconds = TimeTheDownload();
  ASSERT_TRUE(seconds);

  // At the floor it takes sixteen seconds. Unheld, loopback carries it in a
  // second once the web seed comes, two or three seconds after the start.
  target.Stop();
  const auto payload = static_cast<double>(setup.installer.size);
  EXPECT_GT(*seconds, 0.7 * payload / kBuildFloor) << "the redirect's target ran unthrottled";
  EXPECT_GT(target.BytesServed(kMovedPath), static_cast<int64_t>(payload / 2)) << "the target did not serve";
}

struct SignedFloorCase {
  const char* name;
  int floorKiB;
};
void PrintTo(const SignedFloorCase& c, std::ostream* out) { *out << c.name; }

class SignedFloor : public WebSeedPace, public ::testing::WithParamInterface<SignedFloorCase> {};

TEST_P(SignedFloor, ReplacesTheBuildsFloorForThatRelease) {
  const int floor = GetParam().floorKiB * 1024;
  SwarmSetup setup;
  // Four seconds at the build's floor, beside a peer far below it.
  setup.installer.size = static_cast<size_t>(kBuildFloor) * 4;
  setup.seeders = 1;
  setup.seederUploadLimit = 64 * 1024;
  setup.trustedCommentFields = "\tfloor:" + std::to_string(GetParam().floorKiB);
  ASSERT_NO_FATAL_FAILURE(StartSwarm(setup));
  ASSERT_NO_FATAL_FAILURE(Launch());
  const std::optional<double> seconds = TimeTheDownload();
  ASSERT_TRUE(seconds);
  const auto payload = static_cast<double>(setup.installer.size);
  if (floor == 0) {
    EXPECT_LT(*seconds, 0.5 * payload / kBuildFloor) << "still held to the build's floor";
  } else {
    EXPECT_GT(*seconds, 0.7 * payload / floor) << "not held to the signed floor";
  }
}

INSTANTIATE_TEST_SUITE_P(Releases, SignedFloor,
                         ::testing::Values(SignedFloorCase{"ZeroOpensTheWebSeed", 0},
                                           SignedFloorCase{"AQuarterOfTheBuildsTightensIt",
                                                           build_config::kWebSeedFloorKiB / 4}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace e2e
