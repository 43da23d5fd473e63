// A release made the way the README tells a vendor to make it, with
// scripts/publish: inst runs it from start to installation, a third-party
// client downloads it from the same tree, minisign accepts its signature, and
// re-signing renews the expiry without touching the .torrent.
#include <algorithm>
#include <chrono>
#include <fstream>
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

class PublishedRelease : public InstRunTest {
 protected:
  void StartPublishedSwarm(int seeders, int installerSize, bool webSeed = true) {
    SwarmSetup setup;
    setup.publishedArch = "x64";
    setup.seeders = seeders;
    setup.installer.size = static_cast<size_t>(installerSize);
    if (!webSeed) setup.webSeedUrlPath = "/not-served/VI2011_X64.EXE";
    ASSERT_NO_FATAL_FAILURE(StartSwarm(setup));
    ASSERT_TRUE(m_swarm->Release());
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
  // No peer: every byte must come from the web seed the .torrent names.
  constexpr int kInstallerSize = 3 * 1024 * 1024 + 12345;
  ASSERT_NO_FATAL_FAILURE(StartPublishedSwarm(0, kInstallerSize));
  const fs::path downloads = m_sandbox.Root() / "aria2";
  const int status = swarm::RunProgram(Aria2c(downloads, {"--seed-time=0"}), m_sandbox.Root() / "aria2c.log", 90s);
  ASSERT_EQ(status, 0) << ReadText(m_sandbox.Root() / "aria2c.log");
  EXPECT_EQ(swarm::Sha256OfFile(downloads / kTorrentName), m_swarm->PayloadSha256());
  m_swarm->Http().Stop();  // flushes the access log
  EXPECT_GE(m_swarm->Http().BytesServed(m_swarm->Options().webSeedUrlPath), kInstallerSize);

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

TEST_F(PublishedRelease, ASeedingBoxOfAria2cCarriesTheDownload) {
  // The README's seeding box: aria2c with a copy of the installer. No web
  // seed is served, so every byte inst gets comes from the box.
  ASSERT_NO_FATAL_FAILURE(StartPublishedSwarm(0, 2 * 1024 * 1024, false));
  const fs::path box = m_sandbox.Root() / "seeding-box";
  fs::create_directories(box);
  fs::copy_file(m_swarm->Release()->webSeedFile, box / kTorrentName);
  swarm::ChildProcess seedingBox(Aria2c(box, {"--check-integrity=true", "--seed-ratio=0.0"}),
                                 m_sandbox.Root() / "seeding-box.log");
  ASSERT_TRUE(m_swarm->Tracker().WaitForSeeds(m_swarm->Metainfo()->info_hashes(), 1, 60s))
      << ReadText(m_sandbox.Root() / "seeding-box.log");

  ASSERT_NO_FATAL_FAILURE(Launch(10080));
  ASSERT_TRUE(AwaitDownloaded());
  EXPECT_EQ(swarm::Sha256OfFile(Download()), m_swarm->PayloadSha256());
  EXPECT_EQ(swarm::Sha256OfFile(box / kTorrentName), m_swarm->PayloadSha256()) << "the box changed its copy";
}

TEST_F(PublishedRelease, ResigningRenewsTheExpiryAndKeepsTheTorrent) {
  ASSERT_NO_FATAL_FAILURE(StartPublishedSwarm(0, 64 * 1024));
  const fs::path outDir = m_swarm->TorrentFile().parent_path().parent_path().parent_path();
  const std::string torrentBefore = ReadText(m_swarm->TorrentFile());
  const std::string installerBefore = ReadText(m_swarm->Release()->webSeedFile);

  swarm::Resign(BuildKey().secretKeyFile, outDir, 7);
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

}  // namespace
}  // namespace e2e
