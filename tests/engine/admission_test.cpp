// Admission of the run's torrent: resume file, failures, per-torrent settings
// and the size report.
#include <algorithm>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/announce_entry.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <algorithm>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "config/utf8_path.h"
#include "engine_sandbox.h"
#include "swarm/metainfo_maker.h"

namespace {

namespace fs = std::filesystem;

constexpr char kName[] = "VI2011_x86.exe";
constexpr char kDeadTracker[] = "http://127.0.0.1:9/announce";
constexpr char kWebSeed[] = "http://127.0.0.1:9/VI2011/VI2011_X86.EXE";
// A web seed that only a resume record names: seen on the handle, the record was read.
constexpr char kRecordMarker[] = "http://127.0.0.1:9/from-resume-record";

class Admission : public EngineSandbox {
 protected:
  void SetUp() override {
    EngineSandbox::SetUp();
    SetString("track_server", kDeadTracker);
    SetString("url_seed", kWebSeed);
  }

  fs::path MakeTorrentFile(int64_t size, const std::string& name = kName, uint32_t seed = 5) {
    const fs::path payload = Folder() / ("source-" + std::to_string(seed)) / name;
    swarm::MakePayload(payload, size, seed);
    const fs::path torrent = Folder() / (name + "-" + std::to_string(seed) + ".torrent");
    swarm::WriteFile(torrent, swarm::MakeTorrent(payload, {}));
    return torrent;
  }

  // A resume record for the torrent that names an extra web seed.
  static std::vector<char> MarkedRecord(const fs::path& torrentFile) {
    lt::add_torrent_params params;
    const lt::torrent_info metainfo(torrentFile.string());
    params.info_hashes = metainfo.info_hashes();
    params.name = metainfo.name();
    params.url_seeds = {kRecordMarker};
    return lt::write_resume_data_buf(params);
  }

  // On the handle, or held back by the web-seed floor until the peers fall behind.
  static bool HasUrlSeed(const CBTEngine& engine, const std::string& url) {
    return engine.m_torrents.front().url_seeds().count(url) == 1 ||
           engine.m_webSeedFloor.Seeds().contains(WebSeed{url});
  }
};

TEST_F(Admission, AdmitsIntoTheTemporaryFolderWithTrackerSeedAndLimits) {
  g_ConfigStore.SetInt("max_connections", 500);
  const fs::path torrent = MakeTorrentFile(12'345'678);
  CBTEngine engine;
  ASSERT_TRUE(engine.AddTorrent(torrent.wstring()));
  EXPECT_EQ(engine.State(), STATE_STARTED);
  ASSERT_EQ(engine.m_torrents.size(), 1u);
  const lt::torrent_handle handle = engine.m_torrents.front();
  EXPECT_EQ(handle.max_connections(), 50);
  EXPECT_EQ(fs::path(handle.status(lt::torrent_handle::query_save_path).save_path), TempFolder() / "");
  bool trackerFound = false;
  for (const lt::announce_entry& tracker : handle.trackers()) {
    if (tracker.url == kDeadTracker) trackerFound = tracker.tier == 0;
  }
  EXPECT_TRUE(trackerFound);
  EXPECT_TRUE(HasUrlSeed(engine, kWebSeed));
  EXPECT_FALSE(handle.flags() & lt::torrent_flags::paused) << "resumed after admission";
  EXPECT_TRUE(handle.flags() & lt::torrent_flags::auto_managed);
  EXPECT_EQ(engine.GetTorrentName(), kName);
  EXPECT_EQ(m_notify->Sizes(), std::vector<std::string>({"12.35 MB"}));
}

TEST_F(Admission, NoAdmittedTorrentHasNoName) {
  // The window builds the download's path from it: an empty name must not crash.
  CBTEngine engine;
  EXPECT_EQ(engine.GetTorrentName(), "");
  const fs::path missing = Folder() / "missing.torrent";
  EXPECT_FALSE(engine.AddTorrent(missing.wstring()));
  EXPECT_EQ(engine.GetTorrentName(), "");
}

TEST_F(Admission, ResumeRecordIsLookedUpBesideTheDownloadWithOrWithoutSeparator) {
  for (const std::string separator : {"/", ""}) {
    const fs::path torrent = MakeTorrentFile(1 << 20);
    swarm::WriteFile(TempFolder() / (std::string(kName) + ".tmp"), MarkedRecord(torrent));
    SetString("temp_path", TempFolder().string() + separator);
    CBTEngine engine;
    ASSERT_TRUE(engine.AddTorrent(torrent.wstring())) << "separator '" << separator << "'";
    EXPECT_TRUE(HasUrlSeed(engine, kRecordMarker)) << "separator '" << separator << "'";
  }
}

TEST_F(Admission, UnusableResumeFilesAreIgnored) {
  const fs::path torrent = MakeTorrentFile(1 << 20);
  const fs::path otherTorrent = MakeTorrentFile(1 << 20, kName, 99);  // same name, other content
  std::vector<char> oversized = MarkedRecord(torrent);
  oversized.resize(5'000'001, ' ');
  const struct {
    const char* what;
    std::vector<char> record;
  } cases[] = {
      {"empty", {}},
      {"5,000,001 bytes", oversized},
      {"garbage", std::vector<char>(300, '\x7f')},
      {"bencoded non-record", {'l', 'i', '1', 'e', 'e'}},
      {"another torrent's record", MarkedRecord(otherTorrent)},
  };
  for (const auto& c : cases) {
    swarm::WriteFile(TempFolder() / (std::string(kName) + ".tmp"), c.record);
    CBTEngine engine;
    ASSERT_TRUE(engine.AddTorrent(torrent.wstring())) << c.what;
    EXPECT_EQ(engine.State(), STATE_STARTED) << c.what;
    EXPECT_FALSE(HasUrlSeed(engine, kRecordMarker)) << c.what;
    EXPECT_TRUE(engine.m_torrents.front().is_valid()) << c.what;
  }
}

TEST_F(Admission, BadTorrentFilesFailWithStateNine) {
  const fs::path empty = Folder() / "empty.torrent";
  swarm::WriteFile(empty, {});
  const fs::path garbage = Folder() / "garbage.torrent";
  swarm::WriteFile(garbage, std::vector<char>(1000, 'g'));
  const fs::path notMetainfo = Folder() / "dict.torrent";
  const std::string dict = "d3:fooi1ee";
  swarm::WriteFile(notMetainfo, std::vector<char>(dict.begin(), dict.end()));
  for (const fs::path& torrent : {Folder() / "missing.torrent", empty, garbage, notMetainfo, Folder()}) {
    CBTEngine engine;
    EXPECT_FALSE(engine.AddTorrent(torrent.wstring())) << torrent;
    EXPECT_EQ(engine.State(), STATE_RESOURCE_FAILED) << torrent;
    EXPECT_TRUE(engine.m_torrents.empty()) << torrent;
  }
  EXPECT_TRUE(m_notify->Sizes().empty());
}

TEST_F(Admission, ParsesTheBytesItIsGivenNotTheFileTheyCameFrom) {
  // The window checks the signature of bytes it read: the file they came from
  // may have been replaced since, and must not be read again.
  const fs::path torrent = MakeTorrentFile(1 << 20);
  const std::vector<char> checked = swarm::ReadFile(torrent);
  swarm::WriteFile(torrent, swarm::ReadFile(MakeTorrentFile(2 << 20, kName, 42)));
  CBTEngine engine;
  ASSERT_TRUE(engine.AddTorrent(checked));
  const std::shared_ptr<const lt::torrent_info> admitted = engine.m_torrents.front().torrent_file();
  ASSERT_TRUE(admitted);
  EXPECT_EQ(admitted->info_hashes(), lt::torrent_info(checked, lt::from_span).info_hashes());
  EXPECT_EQ(m_notify->Sizes(), std::vector<std::string>({"1.05 MB"}));

  for (const std::string& bad : {std::string(), std::string(1000, 'g'), std::string("d3:fooi1ee")}) {
    CBTEngine refusing;
    EXPECT_FALSE(refusing.AddTorrent(std::vector<char>(bad.begin(), bad.end()))) << "'" << bad << "'";
    EXPECT_EQ(refusing.State(), STATE_RESOURCE_FAILED);
    EXPECT_TRUE(refusing.m_torrents.empty());
  }
}

// Takes every free file descriptor for its lifetime: the library then cannot
// make the event queue of a new session, and its constructor throws.
class NoFreeDescriptors {
 public:
  NoFreeDescriptors() {
    getrlimit(RLIMIT_NOFILE, &m_saved);
    rlimit lowered = m_saved;
    // A low limit, so taking what is left is quick.
    lowered.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, static_cast<rlim_t>(HighestOpenDescriptor() + 32));
    setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) m_taken.push_back(fd);
  }
  ~NoFreeDescriptors() {
    for (const int fd : m_taken) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &m_saved);
  }
  NoFreeDescriptors(const NoFreeDescriptors&) = delete;
  NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

 private:
  static int HighestOpenDescriptor() {
    int highest = 2;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    return highest;
  }

  rlimit m_saved{};
  std::vector<int> m_taken;
};

TEST_F(Admission, SessionThatCannotBeBuiltFailsWithStateNine) {
  const std::vector<char> torrent = swarm::ReadFile(MakeTorrentFile(1 << 20));
  {
    // UBSan checks the first virtual call of each kind through a pipe: make
    // the start's calls while descriptors are free.
    CBTEngine started;
    started.Init();
  }
  CBTEngine engine;
  bool admitted = true;
  {
    const NoFreeDescriptors noneLeft;
    EXPECT_NO_THROW(admitted = engine.AddTorrent(torrent));
  }
  EXPECT_FALSE(admitted);
  EXPECT_EQ(engine.State(), STATE_RESOURCE_FAILED);
  EXPECT_FALSE(engine.m_session);
  EXPECT_EQ(engine.m_timerId, 0u) << "no poll without a session";
  EXPECT_TRUE(engine.m_torrents.empty());
  engine.Shutdown(true);  // nothing to pause or release
}

TEST_F(Admission, NoInitOnceStarted) {
  const fs::path torrent = MakeTorrentFile(1 << 20);
  CBTEngine engine;
  engine.Init();
  lt::session* session = engine.m_session.get();
  ASSERT_TRUE(engine.AddTorrent(torrent.wstring()));
  EXPECT_EQ(engine.m_session.get(), session);
  // The same torrent again is not an error: the session hands back its handle.
  ASSERT_TRUE(engine.AddTorrent(torrent.wstring()));
  EXPECT_EQ(engine.m_torrents.size(), 2u);
  EXPECT_EQ(engine.m_torrents[0], engine.m_torrents[1]);
  EXPECT_EQ(m_notify->Sizes(), std::vector<std::string>({"1.05 MB", "2.10 MB"}));
}

}  // namespace
