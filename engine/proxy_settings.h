// The user's HTTP proxy as the session's settings: which proxy an address
// goes through, by the rules of Windows' proxy settings, and what the
// library is told of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <libtorrent/settings_pack.hpp>

// A proxy list and a bypass list as WinHTTP gives them: the list holds
// "host:port" or "scheme=host:port" entries (a scheme's own entry wins over a
// general one), the bypass list host names with '*' wildcards and "<local>"
// (a host name without a dot). Entries are separated by ';' or blanks.
struct ProxyLists {
  std::wstring proxy;
  std::wstring bypass;
};

struct HttpProxy {
  std::string host;
  uint16_t port = 0;
};

// The proxy that an http:// address goes through; none for a bypassed host,
// an empty list, or an address of another scheme.
std::optional<HttpProxy> ProxyForAddress(const ProxyLists& lists, std::string_view address);

// Sets the session's proxy for the download server's and the tracker's
// answers; leaves the pack as it was when neither has a proxy. The library
// has one proxy: the server's, else the tracker's.
void ApplyProxy(lt::settings_pack& pack, const std::optional<HttpProxy>& server,
                const std::optional<HttpProxy>& tracker);
