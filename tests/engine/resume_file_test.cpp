// Whole-file reading and the atomic writing of the resume record.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/resume_file.h"
#include "swarm/metainfo_maker.h"

namespace {

namespace fs = std::filesystem;

// Checks reading and writing of whole files against a real folder on disk. Each test gets its own
// empty folder from the fixture, calls the function under test, and then judges both the returned
// code and what the folder holds. Several tests count the folder's entries, so nothing else may be
// written there.
class ResumeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    m_folder = fs::temp_directory_path() /
               ("inst-resume-file-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A killed run leaves its folder behind and process ids come round again; leftovers would
    // upset the entry counts.
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
  }
  void TearDown() override { fs::remove_all(m_folder); }
  fs::path m_folder;
};

TEST_F(ResumeFile, ReadTakesWholeFilesUpToTheLimit) {
  const struct {
    uint64_t size;
    int result;
  } cases[] = {{0, WHOLE_FILE_OK}, {1, WHOLE_FILE_OK}, {5'000'000, WHOLE_FILE_OK}, {5'000'001, WHOLE_FILE_TOO_LARGE}};
  for (const auto& c : cases) {
    const fs::path file = m_folder / ("size-" + std::to_string(c.size));
    std::vector<char> content(c.size);
    // 7 is odd, so the bytes run through all 256 values before repeating, and a shifted or dropped
    // block shows.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    swarm::WriteFile(file, content);
    // Old content in the buffer shows both rules: success replaces it, even with an empty file,
    // and a refused file leaves it untouched.
    std::vector<char> bytes = {'o', 'l', 'd'};
    EXPECT_EQ(ReadWholeFile(file.string(), bytes), c.result) << c.size;
    EXPECT_EQ(bytes, c.result == WHOLE_FILE_OK ? content : std::vector<char>({'o', 'l', 'd'})) << c.size;
  }
}

TEST_F(ResumeFile, ReadOfMissingFileOrFolderCannotOpen) {
  std::vector<char> bytes;
  EXPECT_EQ(ReadWholeFile((m_folder / "missing").string(), bytes), WHOLE_FILE_CANNOT_OPEN);
  // Linux lets a folder be opened for reading, so this result needs more than a successful open.
  EXPECT_EQ(ReadWholeFile(m_folder.string(), bytes), WHOLE_FILE_CANNOT_OPEN);
}

TEST_F(ResumeFile, ReadAndWriteTakeUtf8Paths) {
  const fs::path file = m_folder / fs::path(u8"Résumé ünïcode.tmp");
  const std::u8string utf8 = file.u8string();
  const std::string path(utf8.begin(), utf8.end());
  ASSERT_EQ(WriteWholeFile(path, {'d', 'e'}), WHOLE_FILE_OK);
  // Looks the name up without the function under test, since a wrong encoding shared by write and
  // read would cancel out.
  EXPECT_TRUE(fs::exists(file));
  std::vector<char> bytes;
  EXPECT_EQ(ReadWholeFile(path, bytes), WHOLE_FILE_OK);
  EXPECT_EQ(bytes, std::vector<char>({'d', 'e'}));
}

TEST_F(ResumeFile, WriteReplacesALongerFileWithoutItsTail) {
  const fs::path file = m_folder / "VI2011_x64.exe.tmp";
  swarm::WriteFile(file, std::vector<char>(10000, 'x'));
  const std::vector<char> record = {'d', '4', ':', 'a', 'b', 'c', 'd', 'i', '1', 'e', 'e'};
  ASSERT_EQ(WriteWholeFile(file.string(), record), WHOLE_FILE_OK);
  EXPECT_EQ(swarm::ReadFile(file), record);
  EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1)
      << "no temporary file is left behind";
}

TEST_F(ResumeFile, FailedWritesReportAndLeaveNothingBehind) {
  EXPECT_EQ(WriteWholeFile((m_folder / "no-such-folder" / "a.tmp").string(), {'x'}), WHOLE_FILE_CANNOT_OPEN);

  // A record path that cannot be replaced: the new bytes are not half-written anywhere.
  const fs::path blocked = m_folder / "VI2011_x64.exe.tmp";
  // A file cannot be renamed over a folder, and the entry inside keeps the folder from being
  // removed as an empty one.
  fs::create_directories(blocked / "inside");
  EXPECT_EQ(WriteWholeFile(blocked.string(), {'n', 'e', 'w'}), WHOLE_FILE_SHORT);
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
  // The count is not recursive: the one entry is the blocking folder itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1);
}

TEST_F(ResumeFile, PathOfTheRecordIsTheNameWithTmpInsideTheFolder) {
  EXPECT_EQ(ResumeFilePath("/tmp/", "VI2011_x86.exe"), "/tmp/VI2011_x86.exe.tmp");
  EXPECT_EQ(ResumeFilePath("/tmp", "VI2011_x86.exe"), "/tmp/VI2011_x86.exe.tmp");
}

}  // namespace
