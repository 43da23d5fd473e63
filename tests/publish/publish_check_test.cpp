// scripts/publish check judges the live release from outside, as a client:
// it passes on a fresh release served by nginx with the vendor's server block
// (two servers), two trackers and the seeding box, and fails on each fault a
// client would meet.
#include <fstream>

#include <gmock/gmock.h>

#include "publish_sandbox.h"
#include "served_tree.h"
#include "swarm/child_process.h"
#include "swarm/nginx_site.h"
#include "vendor_services.h"

namespace publish_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

enum class Spoil { kNothing, kExpired, kExpiresSoon, kUntrustedKey, kOffWhitelist, kOffBackupWhitelist, kWebSeedBytes,
                   kSecondServerDown, kNoSeedingBox };

struct CheckCase {
  const char* name;
  Spoil spoil = Spoil::kNothing;
  // In a FAIL line ("{backup}": the backup tracker's address); nullptr: the check passes.
  const char* fails = nullptr;
};
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }


std::vector<std::string> FailLines(const std::string& output) { return LinesStartingWith(output, "FAIL "); }

class ReleaseCheck : public PublishTest, public ::testing::WithParamInterface<CheckCase> {
 protected:
  void SetUp() override {
    PublishTest::SetUp();
    m_tracker.emplace(m_root / "tracker");
    m_backup.emplace(m_root / "tracker-2");
    m_tracker->AlsoReload(*m_backup);
    for (const char* name : {"nginx-1", "nginx-2"}) {
      m_servers.emplace_back(m_root / name, m_out / "current", "127.0.0.1", swarm::FreePort("127.0.0.1"));
    }
    for (const auto& [arch, machine, seed] : {std::tuple{"x64", kMachineX64, 1u}, std::tuple{"x86", kMachineX86, 2u}}) {
      std::vector<std::string> arguments = {"--key", PlainKey().secretKeyFile.string(), "--arch", arch,
                                            "--tracker", m_tracker->AnnounceUrl(), "--tracker", m_backup->AnnounceUrl(),
                                            "--server", m_servers[0].BaseUrl(), "--server", m_servers[1].BaseUrl()};
      for (const std::string& option : m_tracker->PublishOptions()) arguments.push_back(option);
      arguments.push_back(Installer(std::string(arch) + ".exe", {machine}, kMiB, seed).string());
      arguments.push_back(m_out.string());
      ASSERT_NO_FATAL_FAILURE(PublishOrFail(arguments));
    }
    m_box.emplace(m_root / "box.log", m_out, "127.0.0.5", swarm::FreePort("127.0.0.5"));
    for (const char* arch : {"x64", "x86"}) {
      ASSERT_TRUE(swarm::WaitUntil([&] { return m_tracker->Seeders(Served(arch)) >= 1; }, 30s)) << arch;
    }
  }
  std::string Served(const std::string& arch) const { return Hex(ServedInfoHash(m_out, arch).value()); }
  fs::path ServedFile(const std::string& relative) const { return fs::canonical(m_out / "current") / relative; }
  swarm::ScriptRun Check(const fs::path& trusted) {
    return Run({"check", "--server", m_servers[0].BaseUrl(), "--server", m_servers[1].BaseUrl(), "--trust",
                trusted.string(), "--seeding-box", m_box->Address(), "--tracker", m_tracker->AnnounceUrl(),
                m_out.string()});
  }

 void Spoil(Spoil spoil);

  std::optional<VendorTracker> m_tracker, m_backup;
  std::vector<swarm::NginxSite> m_servers;
  std::optional<SeedingBox> m_box;
  fs::path m_trusted = PlainKey().publicKeyFile;
};

// A file of the served tree replaced, not written through its links.
void Replace(const fs::path& file, const std::string& content) {
  fs::remove(file);
  std::ofstream(file, std::ios::binary) << content;
}

void ReleaseCheck::Spoil(enum Spoil spoil) {
  switch (spoil) {
    case Spoil::kNothing:
      break;
    case Spoil::kExpired: {
      const fs::path torrent = ServedFile(swarm::PublishedTorrentPath("x64"));
      fs::path signature = torrent;
      signature += ".minisig";
      fs::remove(signature);
      const std::string comment = "timestamp:1\tfile:VI2011_x64.exe.torrent\texpires:1000";
      ASSERT_EQ(swarm::RunProgram({PUBLISH_TEST_MINISIGN, "-S", "-s", PlainKey().secretKeyFile.string(), "-m",
                                   torrent.string(), "-x", signature.string(), "-t", comment},
                                  m_root / "minisign.log"),
                0);
      break;
    }
    case Spoil::kExpiresSoon:
      ASSERT_EQ(Run({"resign", "--key", PlainKey().secretKeyFile.string(), "--expires-days", "10", m_out.string()}).status, 0);
      break;
    case Spoil::kUntrustedKey:
      m_trusted = ProtectedKey().publicKeyFile;
      break;
    case Spoil::kOffWhitelist:
      Replace(m_tracker->Whitelist(), Served("x86") + "\n");
      m_tracker->Reload();
      ASSERT_TRUE(m_tracker->AwaitRefusal(Served("x64")));
      break;
    case Spoil::kOffBackupWhitelist:
      Replace(m_backup->Whitelist(), Served("x64") + "\n");
      m_backup->Reload();
      ASSERT_TRUE(m_backup->AwaitRefusal(Served("x86")));
      break;
    case Spoil::kWebSeedBytes: {
      std::fstream bytes(ServedFile("releases/" + Served("x86") + "/VI2011_x86.exe"),
                         std::ios::in | std::ios::out | std::ios::binary);
      bytes.seekp(100);
      bytes.put('\x5a');
      break;
    }
    case Spoil::kSecondServerDown:
      m_servers[1].Stop();
      break;
    case Spoil::kNoSeedingBox:
      m_box->Stop();
      break;
  }
}

TEST_P(ReleaseCheck, FailsOnEachFaultAClientWouldMeet) {
  ASSERT_NO_FATAL_FAILURE(Spoil(GetParam().spoil));
  const swarm::ScriptRun run = Check(m_trusted);
  if (!GetParam().fails) {
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(FailLines(run.output), IsEmpty());
    // Both servers, both architectures, the two releases on both trackers and the box.
    EXPECT_THAT(run.output, HasSubstr(m_servers[1].BaseUrl() + "/VI2011/VI2011_X86.EXE"));
    EXPECT_THAT(run.output, HasSubstr(m_backup->AnnounceUrl() + " " + Served("x64")));
    EXPECT_THAT(run.output, HasSubstr("seeds " + Served("x86")));
    return;
  }
  EXPECT_EQ(run.status, 1) << run.output;
  std::string fails = GetParam().fails;
  if (fails == "{backup}") fails = m_backup->AnnounceUrl();
  EXPECT_THAT(FailLines(run.output), ::testing::Contains(HasSubstr(fails))) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Check, ReleaseCheck,
    ::testing::Values(CheckCase{.name = "FreshRelease"},
                      CheckCase{.name = "ExpiredSignature", .spoil = Spoil::kExpired, .fails = "expired"},
                      CheckCase{.name = "SignatureExpiresWithinTheWarning", .spoil = Spoil::kExpiresSoon, .fails = "under 30"},
                      CheckCase{.name = "KeyTheBuildsDoNotTrust", .spoil = Spoil::kUntrustedKey,
                                .fails = "not signed by a key the builds trust"},
                      CheckCase{.name = "ReleaseOffTheWhitelist", .spoil = Spoil::kOffWhitelist, .fails = "not authorized"},
                      CheckCase{.name = "ReleaseOffTheBackupTrackersWhitelist", .spoil = Spoil::kOffBackupWhitelist,
                                .fails = "{backup}"},
                      CheckCase{.name = "SpoiledWebSeedBytes", .spoil = Spoil::kWebSeedBytes, .fails = "piece 0 does not match"},
                      CheckCase{.name = "SecondServerDown", .spoil = Spoil::kSecondServerDown, .fails = "Connection refused"},
                      CheckCase{.name = "NoSeedingBox", .spoil = Spoil::kNoSeedingBox, .fails = "seeding box"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// What the vendor's server block answers, as curl sees it.
std::string Answer(const fs::path& log, const std::vector<std::string>& curl) {
  std::vector<std::string> argv = {"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %header{cache-control}"};
  argv.insert(argv.end(), curl.begin(), curl.end());
  fs::remove(log);
  swarm::RunProgram(argv, log);
  return ReadText(log);
}

using ServerBlock = ReleaseCheck;

TEST_F(ServerBlock, ServesWhatClientsFetchAndNothingElse) {
  const std::string base = m_servers[0].BaseUrl();
  const fs::path log = m_root / "curl.log";
  EXPECT_EQ(Answer(log, {base + "/" + swarm::PublishedTorrentPath("x64")}), "200 no-cache");
  EXPECT_EQ(Answer(log, {"-r", "0-99", "-H", "Accept-Encoding: gzip", base + "/VI2011/VI2011_X64.EXE"}), "206 ");
  EXPECT_EQ(Answer(log, {"-r", "0-99", base + "/releases/" + Served("x86") + "/VI2011_x86.exe"}), "206 ");
  for (const char* hidden : {"/seeding-box.txt", "/publish-record.txt", "/"}) {
    EXPECT_EQ(Answer(log, {base + hidden}), "404 ") << hidden;
  }
}

}  // namespace
}  // namespace publish_test
