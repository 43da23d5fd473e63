// DeleteFileW as on Windows: a file this process holds open or mapped stays,
// with ERROR_SHARING_VIOLATION, until it is let go; any other file goes.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "platform/win32.h"

namespace {

namespace fs = std::filesystem;

// Size of the file and length of the mapping, so the mapping ends with the file's contents.
constexpr size_t kSize = 8192;

class DeleteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of one another's folder.
    m_folder = fs::temp_directory_path() / ("delete_file_test." + std::to_string(getpid()));
    fs::create_directories(m_folder);
    m_file = m_folder / "VI2011_x64.exe";
    // The stream is a temporary and closes at the end of this statement; a descriptor left open
    // here would itself hold the file.
    std::ofstream(m_file, std::ios::binary) << std::string(kSize, 'x');
  }
  void TearDown() override { fs::remove_all(m_folder); }

  // DeleteFileW's result, and its error when it refuses.
  static std::pair<BOOL, DWORD> Delete(const fs::path& path) {
    SetLastError(ERROR_SUCCESS);
    const BOOL deleted = DeleteFileW(path.wstring().c_str());
    // The last error is read only after a refusal, as success need not set it.
    return {deleted, deleted ? ERROR_SUCCESS : GetLastError()};
  }

  fs::path m_folder;
  fs::path m_file;
};

struct HeldCase {
  const char* name;
  bool open;        // a descriptor stays open
  bool mapped;      // a mapping stays, its descriptor closed unless open
  bool otherName;   // held through a second name of the same file
};

// GoogleTest finds this by argument-dependent lookup and prints a case's name instead of its raw
// bytes.
void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

class HeldFile : public DeleteFileTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldFile, StaysUntilLetGo) {
  const HeldCase& c = GetParam();
  // The name the file is held through, while Delete is given m_file.
  fs::path held = m_file;
  if (c.otherName) {
    held = m_folder / "link.exe";
    // A hard link is a second name of the same inode, so comparing paths would not find the hold.
    fs::create_hard_link(m_file, held);
  }
  const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Without a mapping this is null, which differs from MAP_FAILED and so passes the check below.
  void* mapping = c.mapped ? mmap(nullptr, kSize, PROT_READ, MAP_SHARED, fd, 0) : nullptr;
  ASSERT_NE(mapping, MAP_FAILED);
  // A mapping outlives its descriptor, so here the mapping alone is left to hold the file.
  if (!c.open) ::close(fd);

  EXPECT_EQ(Delete(m_file), std::make_pair(FALSE, static_cast<DWORD>(ERROR_SHARING_VIOLATION)));
  EXPECT_TRUE(fs::exists(m_file));

  // Whatever held the file is let go, and the same call that was refused now succeeds.
  if (mapping) munmap(mapping, kSize);
  if (c.open) ::close(fd);
  EXPECT_EQ(Delete(m_file), std::make_pair(TRUE, static_cast<DWORD>(ERROR_SUCCESS)));
  EXPECT_FALSE(fs::exists(m_file));
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldFile,
                         ::testing::Values(HeldCase{"Open", true, false, false},
                                           HeldCase{"MappedAfterItsDescriptorClosed", false, true, false},
                                           HeldCase{"OpenAndMapped", true, true, false},
                                           HeldCase{"OpenUnderAnotherName", true, false, true},
                                           HeldCase{"MappedUnderAnotherName", false, true, true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(DeleteFileTest, FileNobodyHoldsGoes) {
  // Another file of the same folder held open does not count.
  const fs::path other = m_folder / "other.exe";
  std::ofstream(other) << "other";
  const int fd = ::open(other.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(Delete(m_file), std::make_pair(TRUE, static_cast<DWORD>(ERROR_SUCCESS)));
  EXPECT_FALSE(fs::exists(m_file));
  ::close(fd);
}

TEST_F(DeleteFileTest, SymbolicLinkGoesItselfWhateverHoldsItsTarget) {
  const fs::path link = m_folder / "link.exe";
  fs::create_symlink(m_file, link);
  // The target is held, so following the link would be refused with ERROR_SHARING_VIOLATION;
  // success shows that the link itself was removed.
  const int fd = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(Delete(link), std::make_pair(TRUE, static_cast<DWORD>(ERROR_SUCCESS)));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(m_file));
  ::close(fd);
}

TEST_F(DeleteFileTest, WhatCannotBeDeletedSaysWhy) {
  // A missing last component and a missing folder on the way give different errors, and an
  // existing folder is refused and stays.
  const struct {
    fs::path path;
    DWORD error;
  } cases[] = {
      {m_folder / "missing.exe", ERROR_FILE_NOT_FOUND},
      {m_folder / "missing" / "VI2011_x64.exe", ERROR_PATH_NOT_FOUND},
      {m_folder, ERROR_ACCESS_DENIED},
      {"", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Delete(c.path), std::make_pair(FALSE, c.error)) << c.path;
  }
  EXPECT_TRUE(fs::is_directory(m_folder));
}

}  // namespace
