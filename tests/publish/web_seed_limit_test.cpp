// The vendor's server block under a crowd of web seeds: beyond its bound on
// web-seed connections a web seed is answered 503 with a Retry-After, which
// inst honours, while the files every start needs are answered as before.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "swarm/child_process.h"
#include "swarm/nginx_site.h"

namespace {

namespace fs = std::filesystem;

constexpr char kWebSeed[] = "/VI2011/VI2011_X64.EXE";
constexpr char kTorrent[] = "/download/torrents/VI2011_x64.exe.torrent";
// More than the socket buffers on both ends hold, so that a web seed that
// reads nothing keeps its request in progress.
constexpr int64_t kInstallerBytes = 64LL * 1024 * 1024;

// The bound the server block sets.
int WebSeedConnections() {
  std::ifstream site(SWARM_TEST_NGINX_SITE);
  std::ostringstream text;
  text << site.rdbuf();
  std::smatch match;
  const std::string conf = text.str();
  if (!std::regex_search(conf, match, std::regex(R"(limit_conn inst_web_seeds ([0-9]+);)"))) return -1;
  return std::stoi(match[1]);
}

// A web seed that asks for the whole installer and reads only the answer's
// first bytes: its request stays in progress until it closes.
class HeldWebSeed {
 public:
  HeldWebSeed(int port, const std::string& path) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int small = 4096;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) return;
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: download\r\nRange: bytes=0-" +
                                std::to_string(kInstallerBytes - 1) + "\r\n\r\n";
    if (::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) return;
    char head[1024];
    const ssize_t got = ::recv(m_fd, head, sizeof head, 0);
    if (got > 0) m_head.assign(head, static_cast<size_t>(got));
  }
  ~HeldWebSeed() { ::close(m_fd); }
  HeldWebSeed(const HeldWebSeed&) = delete;
  HeldWebSeed& operator=(const HeldWebSeed&) = delete;

  // The status line and the headers read so far.
  const std::string& Head() const { return m_head; }

 private:
  int m_fd;
  std::string m_head;
};

class WebSeedLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = fs::temp_directory_path() / ("inst-web-seed-limit-" + std::to_string(::getpid()));
    fs::create_directories(m_root / "tree" / "VI2011");
    fs::create_directories(m_root / "tree" / "download" / "torrents");
    std::ofstream(Served(kWebSeed)).flush();
    fs::resize_file(Served(kWebSeed), kInstallerBytes);
    std::ofstream(Served(kTorrent)) << "d8:announce0:e";
    m_port = swarm::FreePort("127.0.0.1");
    m_nginx.emplace(m_root / "nginx", m_root / "tree", "127.0.0.1", m_port);
  }
  // The file in the served tree that answers urlPath.
  fs::path Served(const std::string& urlPath) const { return m_root / "tree" / urlPath.substr(1); }
  void TearDown() override {
    m_nginx.reset();
    fs::remove_all(m_root);
  }
  // The status of a GET of path, of its first bytes where `range`.
  int Status(const std::string& path, bool range = false) {
    const fs::path log = m_root / "curl.log";
    fs::remove(log);
    std::vector<std::string> argv = {"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}"};
    if (range) argv.insert(argv.end(), {"-r", "0-99"});
    argv.push_back(m_nginx->BaseUrl() + path);
    swarm::RunProgram(argv, log);
    std::ifstream in(log);
    int status = 0;
    in >> status;
    return status;
  }

  fs::path m_root;
  int m_port = 0;
  std::optional<swarm::NginxSite> m_nginx;
};

TEST_F(WebSeedLimit, BeyondItsBoundAWebSeedIsAskedToComeBackAndTheStartIsStillServed) {
  const int bound = WebSeedConnections();
  ASSERT_GT(bound, 0) << "no bound on web-seed connections in the server block";
  std::vector<std::unique_ptr<HeldWebSeed>> held;
  for (int i = 0; i < bound; ++i) {
    held.push_back(std::make_unique<HeldWebSeed>(m_port, kWebSeed));
    ASSERT_EQ(held.back()->Head().rfind("HTTP/1.1 206", 0), 0u) << i << ": " << held.back()->Head();
  }
  const HeldWebSeed beyond(m_port, kWebSeed);
  EXPECT_EQ(beyond.Head().rfind("HTTP/1.1 503", 0), 0u) << beyond.Head();
  EXPECT_NE(beyond.Head().find("\r\nRetry-After: "), std::string::npos) << beyond.Head();
  EXPECT_EQ(Status(kTorrent), 200);
  EXPECT_EQ(Status(kTorrent + std::string(".minisig")), 404) << "another file than the start's";

  held.pop_back();
  EXPECT_TRUE(swarm::WaitUntil([&] { return Status(kWebSeed, true) == 206; }, std::chrono::seconds(10)))
      << "a place that came free was not given again";
}

}  // namespace
