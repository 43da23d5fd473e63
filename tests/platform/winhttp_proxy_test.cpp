// The user's proxy as the layer reports it from the environment: libcurl's
// variables, in the form Windows gives its own settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/win32.h"

namespace {

struct ProxyCase {
  const char* what;
  std::optional<std::string> httpProxy;       // http_proxy
  std::optional<std::string> httpProxyUpper;  // HTTP_PROXY
  std::optional<std::string> noProxy;         // no_proxy
  std::optional<std::string> noProxyUpper;    // NO_PROXY
  const wchar_t* proxy;                       // null: none
  const wchar_t* bypass;
};

const ProxyCase kCases[] = {
    {"nothing set: direct", {}, {}, {}, {}, nullptr, nullptr},
    {"an empty variable: direct", "", {}, {}, {}, nullptr, nullptr},
    {"address with scheme and slash", "http://198.18.5.1:3128/", {}, {}, {}, L"http=198.18.5.1:3128", nullptr},
    {"bare host and port", "proxy.example:8080", {}, {}, {}, L"http=proxy.example:8080", nullptr},
    {"no port: libcurl's 1080", "http://proxy.example", {}, {}, {}, L"http=proxy.example:1080", nullptr},
    {"scheme in capitals", "HTTP://proxy.example:3128", {}, {}, {}, L"http=proxy.example:3128", nullptr},
    {"credentials left out", "http://user:secret@proxy.example:3128", {}, {}, {}, L"http=proxy.example:3128",
     nullptr},
    {"IPv6 host keeps its brackets", "http://[fd00::1]:3128", {}, {}, {}, L"http=[fd00::1]:3128", nullptr},
    {"IPv6 host without a port", "http://[fd00::1]", {}, {}, {}, L"http=[fd00::1]:1080", nullptr},
    {"upper case when lower is unset", {}, "http://upper.example:3128", {}, {}, L"http=upper.example:3128",
     nullptr},
    {"lower case first", "http://lower.example:1", "http://upper.example:2", {}, {}, L"http=lower.example:1",
     nullptr},
    {"a SOCKS proxy is not an HTTP proxy", "socks5://proxy.example:1080", {}, {}, {}, nullptr, nullptr},
    {"an HTTPS proxy neither", "https://proxy.example:443", {}, {}, {}, nullptr, nullptr},
    {"no_proxy names a host and its subdomains", "http://p:1", {}, "example.com, .other.example", {}, L"http=p:1",
     L"example.com;*.example.com;other.example;*.other.example"},
    {"no_proxy star", "http://p:1", {}, "*", {}, L"http=p:1", L"*"},
    {"NO_PROXY when no_proxy is unset", "http://p:1", {}, {}, "127.0.0.1", L"http=p:1",
     L"127.0.0.1;*.127.0.0.1"},
    {"networks on octet bounds", "http://p:1", {}, "198.18.0.0/15,198.18.0.0/16,203.0.0.0/8,198.18.5.1/32",
     {}, L"http=p:1", L"198.18.*;203.*;198.18.5.1"},
    {"no_proxy without a proxy changes nothing", {}, {}, "example.com", {}, nullptr, nullptr},
};

void SetOrUnset(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

std::wstring OrNone(const wchar_t* text) { return text != nullptr ? text : L"(none)"; }

TEST(WinHttpProxy, TheUsersProxyComesFromLibcurlsVariables) {
  for (const ProxyCase& c : kCases) {
    SCOPED_TRACE(c.what);
    SetOrUnset("http_proxy", c.httpProxy);
    SetOrUnset("HTTP_PROXY", c.httpProxyUpper);
    SetOrUnset("no_proxy", c.noProxy);
    SetOrUnset("NO_PROXY", c.noProxyUpper);
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config;
    ASSERT_TRUE(WinHttpGetIEProxyConfigForCurrentUser(&config));
    EXPECT_FALSE(config.fAutoDetect);
    EXPECT_EQ(config.lpszAutoConfigUrl, nullptr);
    EXPECT_EQ(OrNone(config.lpszProxy), OrNone(c.proxy));
    EXPECT_EQ(OrNone(config.lpszProxyBypass), OrNone(c.bypass));
    GlobalFree(config.lpszProxy);
    GlobalFree(config.lpszProxyBypass);
  }
}

TEST(WinHttpProxy, AutomaticConfigurationFindsNothing) {
  HINTERNET session = WinHttpOpen(L"inst", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
  ASSERT_NE(session, nullptr);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
  WINHTTP_PROXY_INFO info{};
  EXPECT_FALSE(WinHttpGetProxyForUrl(session, L"http://198.18.0.1:8080/x", &options, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_AUTODETECTION_FAILED));
  EXPECT_EQ(info.lpszProxy, nullptr);
  EXPECT_TRUE(WinHttpCloseHandle(session));
}

}  // namespace
