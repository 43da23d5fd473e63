/*
 * Looks up the proxies that the current user's system settings give two addresses and puts them
 * into a settings pack. ApplyUserProxy reads the manual lists, the script's address and the
 * detection flag once, then has ListsFor answer for each address in turn over one shared WinHTTP
 * session. ProxyForAddress turns each answer into an optional proxy, and ApplyProxy takes both
 * together with the pack.
 */
#include "engine/user_proxy.h"

#include "config/utf8_path.h"
#include "engine/proxy_settings.h"
#include "platform/win32.h"

namespace {

// A script that does not come within this time is no answer: the session
// starts with the manual settings instead.
constexpr int kAutoProxyTimeoutMs = 5000;

// A string WinHTTP handed over, released with GlobalFree.
class GlobalText {
 public:
  explicit GlobalText(LPWSTR text) : m_text(text) {}
  ~GlobalText() {
    if (m_text != nullptr) GlobalFree(m_text);
  }
  // A copy would hold the same pointer and free it twice.
  GlobalText(const GlobalText&) = delete;
  GlobalText& operator=(const GlobalText&) = delete;
  std::wstring Get() const { return m_text != nullptr ? m_text : L""; }

 private:
  LPWSTR m_text;
};

struct UserSettings {
  bool automatic = false;  // detection or a script
  WINHTTP_AUTOPROXY_OPTIONS options{};
  ProxyLists manual;
};

// The automatic configuration's lists for the address; the manual ones when
// it finds no answer, as Windows itself falls back to them.
ProxyLists ListsFor(const UserSettings& user, HINTERNET session, const std::wstring& address) {
  if (!user.automatic || session == nullptr) return user.manual;
  WINHTTP_AUTOPROXY_OPTIONS options = user.options;
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetProxyForUrl(session, address.c_str(), &options, &info)) return user.manual;
  const GlobalText proxy(info.lpszProxy);
  const GlobalText bypass(info.lpszProxyBypass);
  // The lookup worked but named no proxy: the lists are empty, rather than the manual ones kept
  // for a failed lookup.
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return {};
  return {proxy.Get(), bypass.Get()};
}

}  // namespace

void ApplyUserProxy(lt::settings_pack& pack, const std::wstring& serverAddress, const std::wstring& trackerAddress) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  // Without the settings the pack stays as the caller passed it.
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return;
  const GlobalText autoConfigUrl(config.lpszAutoConfigUrl);
  const GlobalText proxy(config.lpszProxy);
  const GlobalText bypass(config.lpszProxyBypass);

  UserSettings user;
  user.manual = {proxy.Get(), bypass.Get()};
  const std::wstring scriptUrl = autoConfigUrl.Get();
  user.automatic = config.fAutoDetect || !scriptUrl.empty();
  if (config.fAutoDetect) {
    user.options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    user.options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!scriptUrl.empty()) {
    user.options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    // Points into scriptUrl, which must outlive both lookups: the copy of the options in ListsFor
    // shares this pointer.
    user.options.lpszAutoConfigUrl = scriptUrl.c_str();
  }
  user.options.fAutoLogonIfChallenged = TRUE;

  // Stays null when nothing is automatic or the session does not open; ListsFor then gives the
  // manual lists.
  HINTERNET session = nullptr;
  if (user.automatic) {
    session = WinHttpOpen(L"inst", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (session != nullptr)
      WinHttpSetTimeouts(session, kAutoProxyTimeoutMs, kAutoProxyTimeoutMs, kAutoProxyTimeoutMs, kAutoProxyTimeoutMs);
  }
  const std::optional<HttpProxy> server = ProxyForAddress(ListsFor(user, session, serverAddress), ToUtf8Path(serverAddress));
  const std::optional<HttpProxy> tracker =
      ProxyForAddress(ListsFor(user, session, trackerAddress), ToUtf8Path(trackerAddress));
  // Only after both lookups; their lists are strings of their own by now.
  if (session != nullptr) WinHttpCloseHandle(session);
  ApplyProxy(pack, server, tracker);
}
