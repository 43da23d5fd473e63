// URLDownloadToCacheFileW: a synchronous HTTP(S) fetch with libcurl into the
// layer's per-user Internet cache, $XDG_CACHE_HOME/win32-layer/inet-cache.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/linux/user_dirs.h"
#include "platform/linux/text_conversion.h"
#include "platform/win32.h"

namespace {

// Bounded, so a dead server cannot hold the caller for ever.
constexpr long kConnectTimeoutMs = 15'000;
constexpr long kTotalTimeoutMs = 120'000;
constexpr long kMaxRedirects = 10;
constexpr size_t kMaxFileNameBytes = 200;

std::filesystem::path CacheRoot() { return layer::UserCacheDir() / "win32-layer" / "inet-cache"; }

// One folder per address (FNV-1a of it), so equal names from different
// addresses never meet and a new fetch of the same address replaces the old.
std::string AddressFolder(const std::string& url) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : url) hash = (hash ^ c) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// The last segment of the address's path names the cached file.
std::string CacheFileName(const std::string& url) {
  std::string path;
  if (CURLU* parsed = curl_url()) {
    char* part = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PATH, &part, CURLU_URLDECODE) == CURLUE_OK) {
      path = part;
    }
    curl_free(part);
    curl_url_cleanup(parsed);
  }
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  for (char& c : name) {
    if (c == '\0' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  if (name.size() > kMaxFileNameBytes) name.resize(kMaxFileNameBytes);
  if (name.empty() || name == "." || name == "..") name = "index";
  return name;
}

bool IsHttpAddress(const std::string& url) {
  const auto startsWith = [&](const char* prefix) {
    const std::string_view head(prefix);
    if (url.size() < head.size()) return false;
    for (size_t i = 0; i < head.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(url[i])) != head[i]) return false;
    }
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}

size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

HRESULT ResultOf(CURLcode code, long status) {
  switch (code) {
    case CURLE_OK:
      if (status == 404 || status == 410) return INET_E_RESOURCE_NOT_FOUND;
      return status >= 200 && status < 300 ? S_OK : INET_E_DOWNLOAD_FAILURE;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return INET_E_RESOURCE_NOT_FOUND;
    case CURLE_COULDNT_CONNECT:
      return INET_E_CANNOT_CONNECT;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return INET_E_UNKNOWN_PROTOCOL;
    case CURLE_WRITE_ERROR:
      return E_FAIL;
    default:
      return INET_E_DOWNLOAD_FAILURE;
  }
}

// Fetches url into the open file; the transfer's result.
HRESULT Fetch(const std::string& url, FILE* file) {
  static std::once_flag curlReady;
  std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return E_OUTOFMEMORY;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTotalTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return ResultOf(code, status);
}

}  // namespace

HRESULT URLDownloadToCacheFileW(LPUNKNOWN, LPCWSTR url, LPWSTR fileName, DWORD fileNameSize, DWORD,
                                LPBINDSTATUSCALLBACK) {
  if (url == nullptr || fileName == nullptr) return E_INVALIDARG;
  const std::string address = layer::NarrowUtf8(url);
  if (!IsHttpAddress(address)) return INET_E_UNKNOWN_PROTOCOL;

  const std::filesystem::path folder = CacheRoot() / AddressFolder(address);
  const std::filesystem::path target = folder / CacheFileName(address);
  const std::wstring wideTarget = layer::WidenUtf8(target.string());
  // The caller's buffer must hold the path and its NUL; checked before any traffic.
  if (wideTarget.size() + 1 > fileNameSize) return E_OUTOFMEMORY;

  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return E_FAIL;
  // Fetched under a temporary name and renamed when whole: the returned name
  // never holds a partial file.
  std::string temporary = (folder / ".partial-XXXXXX").string();
  const int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
  if (descriptor < 0) return E_FAIL;
  FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) {
    close(descriptor);
    unlink(temporary.c_str());
    return E_FAIL;
  }
  HRESULT result = Fetch(address, file);
  if (std::fclose(file) != 0 && SUCCEEDED(result)) result = E_FAIL;
  if (SUCCEEDED(result)) {
    // mkostemp made it private; a cache file is readable like any other download.
    chmod(temporary.c_str(), 0644);
    if (std::rename(temporary.c_str(), target.c_str()) != 0) result = E_FAIL;
  }
  if (FAILED(result)) {
    unlink(temporary.c_str());
    return result;
  }
  std::copy(wideTarget.begin(), wideTarget.end(), fileName);
  fileName[wideTarget.size()] = L'\0';
  return S_OK;
}
