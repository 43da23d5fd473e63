#include "engine/proxy_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace {

constexpr uint16_t kDefaultHttpPort = 80;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The settings hold host names and addresses: ASCII. Anything else cannot
// name a host and is dropped rather than guessed at.
std::string Ascii(std::wstring_view text) {
  std::string ascii;
  for (const wchar_t c : text) {
    if (c < 0x21 || c > 0x7e) return {};
    ascii += static_cast<char>(c);
  }
  return ascii;
}

std::vector<std::string> Entries(std::wstring_view list) {
  std::vector<std::string> entries;
  std::wstring_view rest = list;
  while (!rest.empty()) {
    const size_t end = rest.find_first_of(L"; \t\r\n,");
    if (std::string entry = Ascii(rest.substr(0, end)); !entry.empty()) entries.push_back(std::move(entry));
    rest = end == std::wstring_view::npos ? std::wstring_view{} : rest.substr(end + 1);
  }
  return entries;
}

struct HostPort {
  std::string host;  // IPv6 in brackets, as written
  std::optional<uint16_t> port;
};

std::optional<HostPort> SplitHostPort(std::string_view text) {
  HostPort result;
  const size_t bracket = text.rfind(']');
  const size_t colon = text.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    uint16_t port = 0;
    const std::string_view digits = text.substr(colon + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error != std::errc() || end != digits.data() + digits.size() || port == 0) return std::nullopt;
    result.port = port;
    text = text.substr(0, colon);
  }
  if (text.empty()) return std::nullopt;
  result.host = Lower(std::string(text));
  return result;
}

struct Address {
  std::string scheme;
  HostPort hostPort;
};

std::optional<Address> ParseAddress(std::string_view address) {
  const size_t schemeEnd = address.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  Address parsed{Lower(std::string(address.substr(0, schemeEnd))), {}};
  std::string_view authority = address.substr(schemeEnd + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::optional<HostPort> hostPort = SplitHostPort(authority);
  if (!hostPort) return std::nullopt;
  parsed.hostPort = std::move(*hostPort);
  return parsed;
}

// '*' stands for any run of characters; case was lowered on both sides.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    for (size_t skip = 0; skip <= text.size(); ++skip) {
      if (WildcardMatch(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  return !text.empty() && pattern.front() == text.front() && WildcardMatch(pattern.substr(1), text.substr(1));
}

bool Bypassed(const std::vector<std::string>& bypass, const Address& address) {
  const std::string& host = address.hostPort.host;
  const uint16_t port = address.hostPort.port.value_or(kDefaultHttpPort);
  for (std::string entry : bypass) {
    entry = Lower(std::move(entry));
    if (entry == "<local>") {
      if (host.find_first_of(".:") == std::string::npos) return true;
      continue;
    }
    if (const size_t schemeEnd = entry.find("://"); schemeEnd != std::string::npos) {
      if (entry.substr(0, schemeEnd) != address.scheme) continue;
      entry.erase(0, schemeEnd + 3);
    }
    if (WildcardMatch(entry, host) || WildcardMatch(entry, host + ":" + std::to_string(port))) return true;
  }
  return false;
}

// The entry's proxy, when it is a plain HTTP proxy.
std::optional<HttpProxy> ProxyOfEntry(std::string_view server) {
  if (const size_t schemeEnd = server.find("://"); schemeEnd != std::string_view::npos) {
    if (Lower(std::string(server.substr(0, schemeEnd))) != "http") return std::nullopt;
    server.remove_prefix(schemeEnd + 3);
  }
  server = server.substr(0, server.find('/'));
  std::optional<HostPort> hostPort = SplitHostPort(server);
  if (!hostPort) return std::nullopt;
  std::string_view host = hostPort->host;
  // The library takes an IPv6 address bare.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return HttpProxy{std::string(host), hostPort->port.value_or(kDefaultHttpPort)};
}

}  // namespace

std::optional<HttpProxy> ProxyForAddress(const ProxyLists& lists, std::string_view address) {
  const std::optional<Address> parsed = ParseAddress(address);
  if (!parsed || parsed->scheme != "http") return std::nullopt;
  if (Bypassed(Entries(lists.bypass), *parsed)) return std::nullopt;
  std::optional<std::string> general;
  for (const std::string& entry : Entries(lists.proxy)) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      if (!general) general = entry;
    } else if (Lower(entry.substr(0, equals)) == parsed->scheme) {
      return ProxyOfEntry(std::string_view(entry).substr(equals + 1));
    }
  }
  return general ? ProxyOfEntry(*general) : std::nullopt;
}

void ApplyProxy(lt::settings_pack& pack, const std::optional<HttpProxy>& server,
                const std::optional<HttpProxy>& tracker) {
  using sp = lt::settings_pack;
  if (!server && !tracker) return;
  const HttpProxy& proxy = server ? *server : *tracker;
  pack.set_int(sp::proxy_type, sp::http);
  pack.set_str(sp::proxy_hostname, proxy.host);
  pack.set_int(sp::proxy_port, proxy.port);
  // The proxy resolves the tracker's name: behind it, the client's own
  // resolver may know no outside name.
  pack.set_bool(sp::proxy_hostnames, true);
  pack.set_bool(sp::proxy_tracker_connections, tracker.has_value());
  // The library opens web seeds as peer connections: only this setting sends
  // them through the proxy, and it sends the BitTorrent peers there too
  // (CONNECT, which most proxies refuse to other ports than 443) and refuses
  // incoming peers. Where the server needs the proxy that is the price of a
  // download at all; where it does not, the peers stay direct.
  pack.set_bool(sp::proxy_peer_connections, server.has_value());
}
