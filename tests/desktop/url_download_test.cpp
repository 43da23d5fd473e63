// URLDownloadToCacheFileW against a real lighttpd on loopback.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"
#include "sandbox.h"
#include "swarm/child_process.h"
#include "swarm/http_server.h"

namespace {

using desktop_tests::ReadFile;
using desktop_tests::WriteFile;

// Fetches files from a server started for each test and checks the returned code, the local path
// and what is left in the cache directory. The fixture gives each test its own sandbox, cache and
// port; Publish puts content behind a path, Url forms the address to fetch, and PartialFiles shows
// whether an unfinished download stayed behind. A test that expects success has to publish before
// it fetches.
constexpr char kLoopback[] = "127.0.0.1";

class UrlDownloadTest : public ::testing::Test {
 protected:
  // m_cache and m_server are built from m_sandbox.Root(), so m_sandbox must stay the first member.
  UrlDownloadTest()
      : m_cache("XDG_CACHE_HOME", (m_sandbox.Root() / "cache").string()),
        m_server(m_sandbox.Root() / "server", kLoopback, swarm::FreePort(kLoopback)) {}

  std::wstring Url(const std::string& path) const {
    const std::string url = m_server.BaseUrl() + path;
    return std::wstring(url.begin(), url.end());
  }
  std::filesystem::path Publish(const std::string& path, const std::string& content) {
    // The counter gives each publication its own source file, content1, then content2, so a later
    // one does not overwrite an earlier one.
    const std::filesystem::path file = m_sandbox.Root() / ("content" + std::to_string(++m_files));
    WriteFile(file, content);
    m_server.Publish(path, file);
    return file;
  }
  // Files under the cache whose name marks an unfinished download.
  size_t PartialFiles() const {
    size_t count = 0;
    std::error_code ignored;
    // With the error code passed, a cache directory that does not exist gives an empty range
    // instead of an exception, and the count stays 0.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_sandbox.Root() / "cache", ignored)) {
      if (entry.path().filename().string().starts_with(".partial")) ++count;
    }
    return count;
  }

  desktop_tests::Sandbox m_sandbox;
  desktop_tests::ScopedEnvironment m_cache;
  swarm::HttpServer m_server;
  int m_files = 0;
};

TEST_F(UrlDownloadTest, FetchesTheWholeFileIntoTheUserCache) {
  // The body is 300,003 bytes with a distinct ending, so a download cut short at the tail fails
  // the comparison.
  const std::string content(300'000, 'x');
  Publish("/dl/VI2011_x86.exe.torrent", content + "end");
  WCHAR path[MAX_PATH] = {};
  ASSERT_EQ(URLDownloadToCacheFileW(nullptr, Url("/dl/VI2011_x86.exe.torrent").c_str(), path, MAX_PATH, 0, nullptr), S_OK);
  const std::filesystem::path local(std::string(path, path + std::wcslen(path)));
  // The source file is named content1, so this name can only come from the address.
  EXPECT_EQ(local.filename(), "VI2011_x86.exe.torrent");
  EXPECT_TRUE(local.string().starts_with((m_sandbox.Root() / "cache" / "win32-layer").string()));
  EXPECT_EQ(ReadFile(local), content + "end");
  EXPECT_EQ(PartialFiles(), 0u);
}

TEST_F(UrlDownloadTest, ANewFetchOfTheSameAddressReplacesTheCachedFile) {
  Publish("/a.torrent", "fresh");
  WCHAR first[MAX_PATH] = {};
  ASSERT_EQ(URLDownloadToCacheFileW(nullptr, Url("/a.torrent").c_str(), first, MAX_PATH, 0, nullptr), S_OK);
  const std::filesystem::path cached(std::string(first, first + std::wcslen(first)));
  // The altered copy would show up if the second call merely returned the cached file. Being
  // longer than "fresh", it would also leave a tail behind if the new body were written over it
  // without truncation.
  WriteFile(cached, "stale and longer than the fresh body");
  WCHAR second[MAX_PATH] = {};
  ASSERT_EQ(URLDownloadToCacheFileW(nullptr, Url("/a.torrent").c_str(), second, MAX_PATH, 0, nullptr), S_OK);
  EXPECT_EQ(std::wstring(first), std::wstring(second));
  EXPECT_EQ(ReadFile(cached), "fresh");
}

TEST_F(UrlDownloadTest, MissingResourceFailsAndLeavesNoFile) {
  WCHAR path[MAX_PATH] = {};
  const HRESULT result = URLDownloadToCacheFileW(nullptr, Url("/missing.torrent").c_str(), path, MAX_PATH, 0, nullptr);
  EXPECT_TRUE(result == INET_E_RESOURCE_NOT_FOUND || result == INET_E_DOWNLOAD_FAILURE) << std::hex << result;
  // The array started zeroed, so this holds as long as the failed call wrote no path.
  EXPECT_EQ(path[0], L'\0');
  EXPECT_EQ(PartialFiles(), 0u);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(m_sandbox.Root() / "cache", ignored)) {
    // Directories may remain after a failure; only regular files count as leftovers.
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();
  }
}

TEST_F(UrlDownloadTest, RefusedConnectionIsAConnectFailure) {
  // The port is picked but no server is started on it, so the connection has nothing to reach.
  const std::string url = "http://127.0.0.1:" + std::to_string(swarm::FreePort(kLoopback)) + "/a.torrent";
  WCHAR path[MAX_PATH] = {};
  const HRESULT result = URLDownloadToCacheFileW(nullptr, std::wstring(url.begin(), url.end()).c_str(), path, MAX_PATH, 0, nullptr);
  EXPECT_TRUE(result == INET_E_CANNOT_CONNECT || result == INET_E_DOWNLOAD_FAILURE) << std::hex << result;
  EXPECT_EQ(PartialFiles(), 0u);
}

TEST_F(UrlDownloadTest, OtherSchemesAreRefused) {
  WCHAR path[MAX_PATH] = {};
  EXPECT_EQ(URLDownloadToCacheFileW(nullptr, L"ftp://127.0.0.1/a.torrent", path, MAX_PATH, 0, nullptr), INET_E_UNKNOWN_PROTOCOL);
  EXPECT_EQ(URLDownloadToCacheFileW(nullptr, nullptr, path, MAX_PATH, 0, nullptr), E_INVALIDARG);
}

TEST_F(UrlDownloadTest, BufferMustHoldThePathAndItsNul) {
  Publish("/b.torrent", "body");
  WCHAR path[MAX_PATH] = {};
  ASSERT_EQ(URLDownloadToCacheFileW(nullptr, Url("/b.torrent").c_str(), path, MAX_PATH, 0, nullptr), S_OK);
  // Counted without the terminating NUL, so the smallest buffer that fits is length + 1.
  const DWORD length = static_cast<DWORD>(std::wcslen(path));
  struct Case {
    DWORD size;
    HRESULT expected;
  };
  // Sizes on both sides of the limit: for a path of 60 characters, 0, 59 and 60 are refused and 61
  // succeeds.
  for (const Case& c : {Case{0, E_OUTOFMEMORY}, Case{length - 1, E_OUTOFMEMORY}, Case{length, E_OUTOFMEMORY},
                        Case{length + 1, S_OK}}) {
    // The filler makes any write visible, and the allocation stays larger than the biggest size
    // passed, so a write slightly past that size still lands inside the string and can be
    // compared.
    std::wstring buffer(length + 8, L'#');
    EXPECT_EQ(URLDownloadToCacheFileW(nullptr, Url("/b.torrent").c_str(), buffer.data(), c.size, 0, nullptr), c.expected)
        << "size " << c.size;
    if (c.expected == S_OK) {
      EXPECT_EQ(buffer.substr(0, length), std::wstring(path));
      // This position held the filler before the call, so a NUL here was written by it.
      EXPECT_EQ(buffer[length], L'\0');
    } else {
      EXPECT_EQ(buffer, std::wstring(length + 8, L'#')) << "the buffer is left alone";
    }
  }
}

}  // namespace
