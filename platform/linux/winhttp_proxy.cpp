// WinHTTP's view of the user's proxy, answered from the environment's
// convention that libcurl (and so URLDownloadToCacheFileW here) follows:
// http_proxy, else HTTP_PROXY, names the proxy of http addresses; no_proxy,
// else NO_PROXY, the hosts reached directly. The answer is written the way
// Windows writes the user's settings, so the program reads one format.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/text_conversion.h"
#include "platform/win32.h"

namespace {

// libcurl's port for a proxy address that names none.
constexpr std::string_view kCurlDefaultProxyPort = "1080";

const char* FirstSet(const char* lower, const char* upper) {
  const char* value = std::getenv(lower);
  if (value == nullptr || *value == '\0') value = std::getenv(upper);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "http://user:secret@proxy:3128/" -> "http=proxy:3128"; empty for a proxy
// that is not plain HTTP (https://, socks5://), which the engine cannot use.
std::string ProxyEntry(std::string_view value) {
  value = Trim(value);
  const size_t schemeEnd = value.find("://");
  if (schemeEnd != std::string_view::npos) {
    std::string scheme(value.substr(0, schemeEnd));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http") return {};
    value.remove_prefix(schemeEnd + 3);
  }
  value = value.substr(0, value.find('/'));
  // Credentials stay out: Windows never keeps them in these settings.
  if (const size_t at = value.rfind('@'); at != std::string_view::npos) value.remove_prefix(at + 1);
  if (value.empty()) return {};
  const size_t bracket = value.rfind(']');
  const size_t colon = value.rfind(':');
  const bool hasPort = colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
  std::string entry = "http=" + std::string(value);
  if (!hasPort) entry += ":" + std::string(kCurlDefaultProxyPort);
  return entry;
}

// An IPv4 network written as a prefix the bypass list's wildcards can say:
// "198.18.0.0/16" -> "198.18.*"; empty for any other.
std::string NetworkWildcard(std::string_view network, std::string_view bits) {
  const int octets = bits == "8" ? 1 : bits == "16" ? 2 : bits == "24" ? 3 : bits == "32" ? 4 : 0;
  if (octets == 0) return {};
  std::string prefix;
  size_t start = 0;
  for (int i = 0; i < octets; ++i) {
    const size_t dot = network.find('.', start);
    if (i > 0) prefix += '.';
    prefix += network.substr(start, dot == std::string_view::npos ? network.npos : dot - start);
    if (dot == std::string_view::npos && i + 1 < octets) return {};
    start = dot + 1;
  }
  return octets == 4 ? prefix : prefix + ".*";
}

// no_proxy's comma-separated names, each the host and its subdomains, as
// bypass entries separated by ';'.
std::string BypassList(std::string_view value) {
  std::vector<std::string> entries;
  while (!value.empty()) {
    const size_t comma = value.find(',');
    std::string_view name = Trim(value.substr(0, comma));
    value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    if (name == "*") {
      entries.emplace_back("*");
      continue;
    }
    if (const size_t slash = name.find('/'); slash != std::string_view::npos) {
      if (std::string wildcard = NetworkWildcard(name.substr(0, slash), name.substr(slash + 1)); !wildcard.empty())
        entries.push_back(std::move(wildcard));
      continue;
    }
    while (!name.empty() && name.front() == '.') name.remove_prefix(1);
    if (name.empty()) continue;
    entries.emplace_back(name);
    entries.push_back("*." + std::string(name));
  }
  std::string list;
  for (const std::string& entry : entries) list += (list.empty() ? "" : ";") + entry;
  return list;
}

// Memory that GlobalFree releases.
LPWSTR GlobalString(const std::string& text) {
  if (text.empty()) return nullptr;
  const std::wstring wide = layer::WidenUtf8(text);
  auto* copy = static_cast<LPWSTR>(std::malloc((wide.size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  return copy;
}

struct WinHttpSession {};

}  // namespace

BOOL WinHttpGetIEProxyConfigForCurrentUser(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* config) {
  if (config == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *config = {};
  const char* proxy = FirstSet("http_proxy", "HTTP_PROXY");
  const std::string entry = proxy != nullptr ? ProxyEntry(proxy) : std::string();
  if (entry.empty()) return TRUE;
  const char* noProxy = FirstSet("no_proxy", "NO_PROXY");
  config->lpszProxy = GlobalString(entry);
  config->lpszProxyBypass = noProxy != nullptr ? GlobalString(BypassList(noProxy)) : nullptr;
  return TRUE;
}

HINTERNET WinHttpOpen(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD) { return new WinHttpSession; }

BOOL WinHttpSetTimeouts(HINTERNET session, int, int, int, int) { return session != nullptr; }

BOOL WinHttpGetProxyForUrl(HINTERNET, LPCWSTR, WINHTTP_AUTOPROXY_OPTIONS*, WINHTTP_PROXY_INFO* info) {
  if (info != nullptr) *info = {};
  SetLastError(ERROR_WINHTTP_AUTODETECTION_FAILED);
  return FALSE;
}

BOOL WinHttpCloseHandle(HINTERNET handle) {
  delete static_cast<WinHttpSession*>(handle);
  return TRUE;
}
