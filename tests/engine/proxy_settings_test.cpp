// Which proxy an address goes through under Windows' rules, and what the
// session is told of the download server's and the tracker's proxies.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/proxy_settings.h"

namespace {

using sp = lt::settings_pack;

// One set of Windows proxy settings, an address, and the proxy it should use; an empty expected
// value means a direct connection.
struct AddressCase {
  const char* what;
  const wchar_t* proxy;
  const wchar_t* bypass;
  const char* address;
  std::optional<HttpProxy> expected;
};

const AddressCase kAddressCases[] = {
    {"no proxy", L"", L"", "http://198.18.0.1:8080/VI2011/VI2011_X64.EXE", std::nullopt},
    {"one proxy for every scheme", L"198.18.5.1:3128", L"", "http://198.18.0.1:8080/x",
     HttpProxy{"198.18.5.1", 3128}},
    {"no port: 80", L"proxy.example", L"", "http://d.example/x", HttpProxy{"proxy.example", 80}},
    {"host name in capitals", L"PROXY.Example:8080", L"", "http://d.example/x", HttpProxy{"proxy.example", 8080}},
    {"the scheme's own entry wins", L"p0:1 ftp=p1:2;http=p2:3;https=p3:4", L"", "http://d.example/x",
     HttpProxy{"p2", 3}},
    {"only other schemes' entries", L"https=p3:4;ftp=p1:2", L"", "http://d.example/x", std::nullopt},
    {"entry written as an address", L"http=http://p2:3/", L"", "http://d.example/x", HttpProxy{"p2", 3}},
    {"a SOCKS entry is no HTTP proxy", L"socks=p4:1080", L"", "http://d.example/x", std::nullopt},
    {"an automatic answer's list: the first", L"p5:8080; p6:8080", L"", "http://d.example/x", HttpProxy{"p5", 8080}},
    {"IPv6 proxy", L"[fd00::1]:3128", L"", "http://d.example/x", HttpProxy{"fd00::1", 3128}},
    {"bad port: none", L"p:99999", L"", "http://d.example/x", std::nullopt},
    {"an https:// address is not ours to proxy", L"p:1", L"", "https://d.example/x", std::nullopt},
    {"not an address", L"p:1", L"", "d.example/x", std::nullopt},
    {"bypassed host", L"p:1", L"d.example", "http://d.example/x", std::nullopt},
    {"bypass list is case-blind", L"p:1", L"D.EXAMPLE", "http://d.Example/x", std::nullopt},
    {"wildcard bypass", L"p:1", L"*.example", "http://d.example/x", std::nullopt},
    {"wildcard in an address", L"p:1", L"198.18.*", "http://198.18.0.1:8080/x", std::nullopt},
    {"other host is not bypassed", L"p:1", L"*.other;127.0.0.1", "http://198.18.0.1:8080/x", HttpProxy{"p", 1}},
    {"bypass entry with the port", L"p:1", L"d.example:8080", "http://d.example:8080/x", std::nullopt},
    {"bypass entry with another port", L"p:1", L"d.example:81", "http://d.example:8080/x", HttpProxy{"p", 1}},
    {"bypass entry with the scheme", L"p:1", L"http://d.example", "http://d.example/x", std::nullopt},
    {"bypass entry of another scheme", L"p:1", L"https://d.example", "http://d.example/x", HttpProxy{"p", 1}},
    {"<local>: a name without a dot", L"p:1", L"<local>", "http://download/x", std::nullopt},
    {"<local> leaves dotted names", L"p:1", L"<local>", "http://d.example/x", HttpProxy{"p", 1}},
    {"<local> leaves addresses", L"p:1", L"<local>", "http://198.18.0.1/x", HttpProxy{"p", 1}},
    {"blank-separated bypass list", L"p:1", L"a.example  d.example", "http://d.example/x", std::nullopt},
    {"credentials in the address", L"p:1", L"d.example", "http://u:pw@d.example/x", std::nullopt},
};

TEST(ProxySettings, AnAddressGoesThroughTheProxyItsSettingsName) {
  for (const AddressCase& c : kAddressCases) {
    SCOPED_TRACE(c.what);
    const std::optional<HttpProxy> proxy = ProxyForAddress({c.proxy, c.bypass}, c.address);
    // Must end the case on a mismatch: the block below tests only proxy but reads both optionals.
    ASSERT_EQ(proxy.has_value(), c.expected.has_value());
    if (proxy) {
      EXPECT_EQ(proxy->host, c.expected->host);
      EXPECT_EQ(proxy->port, c.expected->port);
    }
  }
}

// A session holds a single proxy, so host and port name the one that is kept, and the two flags
// say which traffic goes through it.
struct SessionCase {
  const char* what;
  std::optional<HttpProxy> server;
  std::optional<HttpProxy> tracker;
  const char* host;
  int port;
  bool peers;     // proxy_peer_connections: the web seeds (and the peers)
  bool trackers;  // proxy_tracker_connections
};

// The server's proxy takes precedence. With s:81 for the server and t:82 for the tracker, the
// session gets s:81 and both flags are on. When only the tracker has a proxy, t:8080 is kept and
// the peer flag is off, so the web seeds connect directly.
const SessionCase kSessionCases[] = {
    {"both through one proxy", HttpProxy{"p", 3128}, HttpProxy{"p", 3128}, "p", 3128, true, true},
    {"server bypassed: the tracker's proxy, web seeds direct", std::nullopt, HttpProxy{"t", 8080}, "t", 8080, false,
     true},
    {"tracker bypassed: the server's proxy, tracker direct", HttpProxy{"s", 81}, std::nullopt, "s", 81, true, false},
    {"two proxies: the server's for both", HttpProxy{"s", 81}, HttpProxy{"t", 82}, "s", 81, true, true},
};

TEST(ProxySettings, TheSessionUsesTheServersProxyForTheWebSeedsAndTheTrackersForTheTracker) {
  for (const SessionCase& c : kSessionCases) {
    SCOPED_TRACE(c.what);
    sp pack;
    ApplyProxy(pack, c.server, c.tracker);
    EXPECT_EQ(pack.get_int(sp::proxy_type), sp::http);
    EXPECT_EQ(pack.get_str(sp::proxy_hostname), c.host);
    EXPECT_EQ(pack.get_int(sp::proxy_port), c.port);
    // Host names are left for the proxy to resolve, so this holds in every row whichever proxy was
    // kept.
    EXPECT_TRUE(pack.get_bool(sp::proxy_hostnames));
    EXPECT_EQ(pack.get_bool(sp::proxy_peer_connections), c.peers);
    EXPECT_EQ(pack.get_bool(sp::proxy_tracker_connections), c.trackers);
  }
}

// Having no proxy must leave the settings unset, not set to a default: applying a pack changes
// only the values it contains.
TEST(ProxySettings, WithoutAProxyTheSessionIsAsBefore) {
  sp pack;
  // Stands for a setting made earlier by other code, which ApplyProxy has to leave alone.
  pack.set_int(sp::connections_limit, 200);
  ApplyProxy(pack, std::nullopt, std::nullopt);
  // has_val separates a setting that was never written from one written with its default value,
  // which get_int could not show.
  for (const int name : {sp::proxy_type, sp::proxy_port}) EXPECT_FALSE(pack.has_val(name));
  for (const int name : {sp::proxy_hostnames, sp::proxy_peer_connections, sp::proxy_tracker_connections})
    EXPECT_FALSE(pack.has_val(name));
  EXPECT_FALSE(pack.has_val(sp::proxy_hostname));
  EXPECT_EQ(pack.get_int(sp::connections_limit), 200);
}

}  // namespace
