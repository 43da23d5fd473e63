// Addresses taken apart: one server however an address spells it, and the
// file an address names.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/url_parts.h"

namespace {

TEST(UrlParts, PartsOfAnAddress) {
  const struct {
    const char* url;
    std::optional<UrlParts> parts;
  } cases[] = {
      {"http://198.18.0.1:8080/releases/3a32/x.exe", UrlParts{"http", "198.18.0.1", 8080, "/releases/3a32/x.exe"}},
      {"HTTPS://Download.Tessaral.Example/VI2011/VI2011_X64.EXE?v=2#top",
       UrlParts{"https", "download.tessaral.example", 443, "/VI2011/VI2011_X64.EXE"}},
      {"http://user:secret@host/a", UrlParts{"http", "host", 80, "/a"}},
      {"http://[::1]:6969/announce", UrlParts{"http", "::1", 6969, "/announce"}},
      {"http://[2001:db8::1]/", UrlParts{"http", "2001:db8::1", 80, "/"}},
      {"http://host?x=1", UrlParts{"http", "host", 80, ""}},
      {"udp://tracker:6969", UrlParts{"udp", "tracker", 6969, ""}},
      {"ftp://host/file", UrlParts{"ftp", "host", 0, "/file"}},
      {"host/a", std::nullopt},
      {"http:///a", std::nullopt},
      {"http://host:0/a", std::nullopt},
      {"http://host:65536/a", std::nullopt},
      {"http://host:80x/a", std::nullopt},
      {"http://[::1/a", std::nullopt},
      {"http://[::1]x/a", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<UrlParts> parts = ParseUrl(c.url);
    ASSERT_EQ(parts.has_value(), c.parts.has_value()) << c.url;
    if (!parts) continue;
    EXPECT_EQ(parts->scheme, c.parts->scheme) << c.url;
    EXPECT_EQ(parts->host, c.parts->host) << c.url;
    EXPECT_EQ(parts->port, c.parts->port) << c.url;
    EXPECT_EQ(parts->path, c.parts->path) << c.url;
  }
}

TEST(UrlParts, OneServerHoweverItIsSpelt) {
  const std::string server = UrlServerKey("http://host/VI2011/VI2011_X64.EXE");
  EXPECT_EQ(server, "http://host:80");
  for (const char* same : {"http://host:80/releases/a/x.exe", "HTTP://HOST/", "http://Host", "http://u@host:80"}) {
    EXPECT_EQ(UrlServerKey(same), server) << same;
  }
  for (const char* other : {"https://host/", "http://host:8080/", "http://host2/", "http://198.18.0.1/"}) {
    EXPECT_NE(UrlServerKey(other), server) << other;
  }
  EXPECT_EQ(UrlServerKey("http://[::1]/a"), "http://[::1]:80");
  EXPECT_EQ(UrlServerKey("not an address"), "not an address");
}

TEST(UrlParts, FileNameOfAnAddress) {
  const struct {
    const char* url;
    const char* name;
  } cases[] = {
      {"http://127.0.0.1:8080/download/torrents/VI2011_x64.exe.torrent", "VI2011_x64.exe.torrent"},
      {"http://download.tessaral.example/download/torrents/VI2011_x86.exe.torrent?v=2", "VI2011_x86.exe.torrent"},
      {"http://host/a.torrent#part", "a.torrent"},
      {"http://host/download/", ""},
      {"http://host", ""},
      {"http://host?a/b.torrent", ""},
      {"no address", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlFileName(c.url), c.name) << c.url;
}

}  // namespace
