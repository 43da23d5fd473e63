// A release made the way the README tells a vendor to make it, with
// scripts/publish: inst runs it from start to installation, a third-party
// client downloads it from the same tree, minisign accepts its signature,
// re-signing renews the expiry without touching the .torrent, a client of a
// release finishes after the next one is published, and the seeding box runs
// as its systemd unit says.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "inst_run_test.h"
#include "swarm/child_process.h"
#include "swarm/metainfo_maker.h"
#include "swarm/publish_script.h"
#include "tray_texts.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kTorrentFileName[] = "VI2011_x64.exe.torrent";
constexpr int64_t kSecondsPerDay = 86400;
// Where the units and the README put the tree and the project's scripts;
// the tests' OUTDIR and the source tree stand in.
constexpr char kVendorTree[] = "/srv/inst";
constexpr char kVendorScripts[] = "/opt/inst";

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The "expires:" of a signature file's trusted comment, or -1.
int64_t ExpiresOf(const fs::path& signature) {
  const std::string text = ReadText(signature);
  const size_t at = text.find("\texpires:");
  return at == std::string::npos ? -1 : std::stoll(text.substr(at + 9));
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
}

// The value of a "Key=" line of a systemd unit, with the vendor's tree moved
// to outDir and the scripts to the source tree's.
std::string UnitSetting(const std::string& unit, const std::string& key, const fs::path& outDir) {
  std::istringstream lines(unit);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(key + "=")) continue;
    std::string value = line.substr(key.size() + 1);
    ReplaceAll(value, kVendorTree, outDir.string());
    ReplaceAll(value, kVendorScripts, INST_E2E_SOURCE_DIR);
    return value;
  }
  return {};
}

// The path of a URL on the test's server ("/releases/<hash>/VI2011_x64.exe").
std::string UrlPath(const std::string& url) { return url.substr(url.find('/', url.find("//") + 2)); }

Predicate PercentAtLeast(int least) {
  return [least](const Event& event) {
    const std::optional<int> percent = text::DownloadPercent(event.Get("tip"));
    return event.kind == "tray" && percent && *percent >= least;
  };
}

class PublishedRelease : public InstRunTest {
 protected:
  void StartPublishedSwarm(int seeders, int installerSize, bool webSeed = true, int httpKiBPerSecond = 0) {
    SwarmSetup setup;
    setup.publishedArch = "x64";
    setup.seeders = seeders;
    setup.installer.size = static_cast<size_t>(installerSize);
    setup.serveWebSeed = webSeed;
    setup.httpKiBPerSecond = httpKiBPerSecond;
    ASSERT_NO_FATAL_FAILURE(StartSwarm(setup));
    ASSERT_TRUE(m_swarm->Release());
  }
  fs::path OutDir() const { return m_swarm->Release()->servedTree.parent_path(); }
  // The next release into the same folder, as the vendor publishes it with
  // the script's defaults: an installer of other bytes throughout.
  swarm::PublishedRelease PublishNextRelease(size_t size, uint32_t seed = 2) {
    std::string installer = InstallerScript({});
    std::mt19937 random(seed);
    while (installer.size() < size) installer.push_back(static_cast<char>(random()));
    const fs::path file = m_sandbox.Root() / ("setup-" + std::to_string(seed) + ".exe");
    swarm::WriteFile(file, std::vector<char>(installer.begin(), installer.end()));
    swarm::PublishRequest request;
    request.secretKey = BuildKey().secretKeyFile;
    request.tracker = m_swarm->AnnounceUrl();
    request.server = m_swarm->Http().BaseUrl();
    request.force = true;  // a script for the Linux build, no PE file
    request.installer = file;
    request.outDir = OutDir();
    // On the whitelist before the switch: the box announces a release as soon
    // as it is served, and a refused announce is tried again only much later.
    request.options = m_swarm->Tracker().PublishOptions();
    return swarm::Publish(request);
  }
  // minisign -V with the build's public key; its output in *output.
  int MinisignVerify(const fs::path& file, const fs::path& signature, const fs::path& log, std::string* output) {
    const int status = swarm::RunProgram(
        {INST_E2E_MINISIGN, "-V", "-p", BuildKey().publicKeyFile.string(), "-m", file.string(), "-x", signature.string()},
        log);
    *output = ReadText(log);
    return status;
  }
  // aria2c with the switches the README gives; extra ones after them.
  std::vector<std::string> Aria2c(const fs::path& folder, const std::vector<std::string>& extra) const {
    std::vector<std::string> argv = {INST_E2E_ARIA2C, "--dir=" + folder.string(), "--enable-dht=false",
                                     "--bt-enable-lpd=false", "--enable-dht6=false", "--enable-peer-exchange=false",
                                     "--listen-port=17881-17889", "--summary-interval=0", "--console-log-level=warn"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(m_swarm->TorrentUrl());
    return argv;
  }
  // The seeding box as its systemd unit runs it, the test's OUTDIR in place
  // of the vendor's tree; extra options after the unit's.
  swarm::ChildProcess StartSeedingBox(const std::vector<std::string>& extra = {}) const {
    const std::string unit = ReadText(INST_E2E_SEEDING_BOX_UNIT);
    std::vector<std::string> argv;
    std::istringstream command(UnitSetting(unit, "ExecStart", OutDir()));
    for (std::string word; command >> word;) argv.push_back(word);
    argv.insert(argv.end() - 1, extra.begin(), extra.end());
    return swarm::ChildProcess(argv, m_sandbox.Root() / "seeding-box.log");
  }
  // Every file of the served tree with its content's hash.
  std::map<std::string, std::string> ServedFiles() const {
    std::map<std::string, std::string> files;
    const fs::path tree = fs::canonical(m_swarm->Release()->servedTree);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree)) {
      if (entry.is_regular_file()) files[fs::relative(entry.path(), tree).string()] = swarm::Sha256OfFile(entry.path());
    }
    return files;
  }
  bool SawTip(std::string_view tip) const {
    const std::vector<Event> records = TrayRecords();
    return std::any_of(records.begin(), records.end(), [&](const Event& e) { return e.Get("tip") == tip; });
  }
};

TEST_F(PublishedRelease, InstDownloadsAndInstallsIt) {
  ASSERT_NO_FATAL_FAILURE(StartPublishedSwarm(1, 1024 * 1024));
  // The hash the script printed is the one on the tracker's whitelist: the
  // seeder was listed, so both name the same torrent.
  EXPECT_EQ(m_swarm->Release()->infoHashV1, m_swarm->Metainfo()->info_hashes().v1);
  EXPECT_FALSE(m_swarm->Metainfo()->info_hashes().has_v2()) << "a v1 torrent, as mktorrent makes it";
  EXPECT_EQ(m_swarm->Metainfo()->name(), kTorrentName);

  ASSERT_NO_FATAL_FAILURE(Launch(10080));
  ASSERT_TRUE(AwaitDownloaded());
  EXPECT_EQ(swarm::Sha256OfFile(Download()), m_swarm->PayloadSha256());
  ASSERT_TRUE(m_desktop->EndBalloon("click"));
  const std::optional<Event> question = AwaitQuestion();
  ASSERT_TRUE(question);
  ASSERT_TRUE(m_desktop->AnswerMessageBox(question->Get("id"), "yes"));
  ASSERT_TRUE(Await(Balloon(text::kInstalled), 30s, "the installed balloon"));
  EXPECT_EQ(InstallerRuns().size(), 1u);
  EXPECT_EQ(swarm::Sha256OfFile(LaunchCopy()), m_swarm->PayloadSha256());
}

TEST_F(PublishedRelease, Aria2cDownloadsItFromTheWebSeedAndMinisignAcceptsTheSignature) {
  // No peer: every byte must come from the web seed the .torrent names, a
  // path of this release's own.
  constexpr int kInstallerSize = 3 * 1024 * 1024 + 12345;
  ASSERT_NO_FATAL_FAILURE(StartPublishedSwarm(0, kInstallerSize));
  ASSERT_EQ(m_swarm->Metainfo()->web_seeds().size(), 1u);
  const std::string webSeed = m_swarm->Metainfo()->web_seeds().front().url;
  std::ostringstream hash;
  hash << m_swarm->Release()->infoHashV1;
  EXPECT_EQ(UrlPath(webSeed), "/releases/" + hash.str() + "/" + kTorrentName);
  const fs::path downloads = m_sandbox.Root() / "aria2";
  const int status = swarm::RunProgram(Aria2c(downloads, {"--seed-time=0"}), m_sandbox.Root() / "aria2c.log", 90s);
  ASSERT_EQ(status, 0) << ReadText(m_sandbox.Root() / "aria2c.log");
  EXPECT_EQ(swarm::Sha256OfFile(downloads / kTorrentName), m_swarm->PayloadSha256());
  // The release-day check from outside: both web seeds answer.
  for (const std::string& url : {webSeed, m_swarm->WebSeedUrl()}) {
    EXPECT_EQ(swarm::RunProgram({INST_E2E_ARIA2C, "--dry-run", "--dir=" + downloads.string(), url},
                                m_sandbox.Root() / "dry-run.log"),
              0)
        << url;
  }
  m_swarm->Http().Stop();  // flushes the access log
  EXPECT_GE(m_swarm->Http().BytesServed(UrlPath(webSeed)), kInstallerSize);

  std::string output;
  EXPECT_EQ(MinisignVerify(m_swarm->TorrentFile(), m_swarm->SignatureFile(), m_sandbox.Root() / "minisign.log",
                           &output),
            0)
      << output;
  EXPECT_NE(output.find(std::string("file:") + kTorrentFileName), std::string::npos) << output;
  // Ninety days unless the vendor says otherwise.
  EXPECT_NEAR(static_cast<double>(ExpiresOf(m_swarm->SignatureFile())),
              static_cast<double>(Now() + 90 * kSecondsPerDay), 600.0);
}

TEST_F(PublishedRelease, TheSeedingBoxCarriesTheDownload) {
  // No web seed is served, so every byte inst gets comes from the box, which
  // seeds straight from the tree and must change nothing in it.
  ASSERT_NO_FATAL_FAILURE(StartPublishedSwarm(0, 2 * 1024 * 1024, false));
  const std::map<std::string, std::string> before = ServedFiles();
  swarm::ChildProcess seedingBox = StartSeedingBox();
  ASSERT_TRUE(m_swarm->Tracker().WaitForSeeds(m_swarm->Metainfo()->info_hashes(), 1, 60s))
      << ReadText(m_sandbox.Root() / "seeding-box.log");

  ASSERT_NO_FATAL_FAILURE(Launch(10080));
  ASSERT_TRUE(AwaitDownloaded());
  EXPECT_EQ(swarm::Sha256OfFile(Download()), m_swarm->PayloadSha256());
  EXPECT_EQ(ServedFiles(), before) << "the box changed the tree";
}

TEST_F(PublishedRelease, PublishingAndResigningKeepTheSeedingBoxsDownload) {
  // The box is the only source, at 512 KiB/s: the next release and a re-sign
  // come while inst downloads from it. The box takes the new release in the
  // same process and keeps the old one and its peer.
  constexpr int kInstallerSize = 8 * 1024 * 1024;
  ASSERT_NO_FATAL_FAILURE(StartPublishedSwarm(0, kInstallerSize, false));
  swarm::ChildProcess seedingBox = StartSeedingBox({"--upload-kib", "512", "--poll-seconds", "1"});
  ASSERT_TRUE(m_swarm->Tracker().WaitForSeeds(m_swarm->Metainfo()->info_hashes(), 1, 60s))
      << ReadText(m_sandbox.Root() / "seeding-box.log");
  ASSERT_NO_FATAL_FAILURE(Launch(10080));
  ASSERT_TRUE(Await(PercentAtLeast(1), 60s, "the download"));

  const swarm::PublishedRelease second = PublishNextRelease(1024 * 1024);
  swarm::Resign(BuildKey().secretKeyFile, OutDir(), 30);
  EXPECT_TRUE(m_swarm->Tracker().WaitForSeeds(lt::info_hash_t(second.infoHashV1), 1, 60s))
      << "the box did not take the new release\n" << ReadText(m_sandbox.Root() / "seeding-box.log");
  ASSERT_LT(DownloadPercents().back(), 100) << "the download ended before the next release";

  ASSERT_TRUE(AwaitDownloaded(120s));
  EXPECT_EQ(swarm::Sha256OfFile(Download()), m_swarm->PayloadSha256());
  EXPECT_TRUE(seedingBox.Running());
  EXPECT_EQ(ReadText(m_sandbox.Root() / "seeding-box.log").find("stopped"), std::string::npos)
      << ReadText(m_sandbox.Root() / "seeding-box.log");
}

TEST_F(PublishedRelease, ResigningRenewsTheExpiryAndKeepsTheTorrent) {
  ASSERT_NO_FATAL_FAILURE(StartPublishedSwarm(0, 64 * 1024));
  const std::string torrentBefore = ReadText(m_swarm->TorrentFile());
  const std::string installerBefore = ReadText(m_swarm->Release()->webSeedFile);

  swarm::Resign(BuildKey().secretKeyFile, OutDir(), 7);
  EXPECT_EQ(ReadText(m_swarm->TorrentFile()), torrentBefore);
  EXPECT_EQ(ReadText(m_swarm->Release()->webSeedFile), installerBefore);
  EXPECT_NEAR(static_cast<double>(ExpiresOf(m_swarm->SignatureFile())), static_cast<double>(Now() + 7 * kSecondsPerDay),
              600.0);
  std::string output;
  EXPECT_EQ(MinisignVerify(m_swarm->TorrentFile(), m_swarm->SignatureFile(), m_sandbox.Root() / "minisign.log",
                           &output),
            0)
      << output;

  // The program takes the renewed signature.
  ASSERT_NO_FATAL_FAILURE(Launch(10080));
  ASSERT_TRUE(AwaitDownloaded());
  EXPECT_EQ(swarm::Sha256OfFile(Download()), m_swarm->PayloadSha256());
}

TEST_F(PublishedRelease, AClientOfAReleaseFinishesAfterTheNextTwoArePublished) {
  // Web seeds only, slowed, and two more releases published with the
  // script's defaults as soon as the download runs: from then on the
  // program's own web seed serves other bytes, and the .torrent's web seed
  // (this release's own path) must still serve the old ones.
  constexpr int kInstallerSize = 24 * 1024 * 1024;
  ASSERT_NO_FATAL_FAILURE(StartPublishedSwarm(0, kInstallerSize, true, 2048));
  const std::string firstPayload = m_swarm->PayloadSha256();
  ASSERT_NO_FATAL_FAILURE(Launch(10080));
  ASSERT_TRUE(Await(PercentAtLeast(0), 60s, "the download"));

  for (uint32_t seed : {2u, 3u}) {
    const swarm::PublishedRelease next = PublishNextRelease(1024 * 1024, seed);
    ASSERT_NE(next.infoHashV1, m_swarm->Release()->infoHashV1);
  }
  ASSERT_NE(swarm::Sha256OfFile(m_swarm->Release()->webSeedFile), firstPayload) << "the program's web seed is the new one";
  ASSERT_LT(DownloadPercents().back(), 100) << "the download ended before the next releases";

  ASSERT_TRUE(AwaitDownloaded(150s));
  EXPECT_EQ(swarm::Sha256OfFile(Download()), firstPayload);
  EXPECT_FALSE(SawTip(text::kDownloadFailed));
}

}  // namespace
}  // namespace e2e
