// URLDownloadToCacheFileW: a synchronous HTTP(S) fetch with libcurl into the
// layer's per-user Internet cache, $XDG_CACHE_HOME/win32-layer/inet-cache,
// reported to the caller's IBindStatusCallback as urlmon does.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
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

// One download and the caller's callback, if any.
struct Transfer {
  FILE* file = nullptr;
  std::wstring url;
  IBindStatusCallback* callback = nullptr;
  IHttpNegotiate* negotiate = nullptr;
  std::string answer;     // the current answer's status line and headers
  bool refused = false;   // the caller refused the answer or cancelled
};

size_t WriteToFile(char* data, size_t size, size_t count, void* transfer) {
  return std::fwrite(data, size, count, static_cast<Transfer*>(transfer)->file) * size;
}

// Collects each answer's header block; the last one, the answer that is not
// a redirect being followed, goes to the caller's OnResponse.
size_t TakeHeader(char* data, size_t size, size_t count, void* raw) {
  auto* transfer = static_cast<Transfer*>(raw);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) transfer->answer.clear();
  transfer->answer += line;
  if (line != "\r\n" && line != "\n") return size * count;
  int status = 0;
  const size_t space = transfer->answer.find(' ');
  if (space != std::string::npos) status = std::atoi(transfer->answer.c_str() + space + 1);
  const bool followed = status >= 300 && status < 400 &&
                        (transfer->answer.find("\nLocation:") != std::string::npos ||
                         transfer->answer.find("\nlocation:") != std::string::npos);
  if (followed || transfer->negotiate == nullptr) return size * count;
  const std::wstring headers = layer::WidenUtf8(transfer->answer);
  if (FAILED(transfer->negotiate->OnResponse(static_cast<DWORD>(status), headers.c_str(), nullptr, nullptr))) {
    transfer->refused = true;
    return 0;
  }
  return size * count;
}

int ReportProgress(void* raw, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(raw);
  if (transfer->callback == nullptr) return 0;
  const HRESULT result = transfer->callback->OnProgress(static_cast<ULONG>(now), static_cast<ULONG>(total),
                                                        BINDSTATUS_DOWNLOADINGDATA, transfer->url.c_str());
  if (result != E_ABORT) return 0;
  transfer->refused = true;
  return 1;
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

// Fetches url into the transfer's file; the transfer's result.
HRESULT Fetch(const std::string& url, Transfer& transfer) {
  static std::once_flag curlReady;
  std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return E_OUTOFMEMORY;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, TakeHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ReportProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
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
  if (transfer.refused) return E_ABORT;
  return ResultOf(code, status);
}

}  // namespace

// The interfaces' identifiers, as Windows defines them.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IBindStatusCallback = {0x79EAC9C1, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
const IID IID_IHttpNegotiate = {0x79EAC9D2, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};

HRESULT URLDownloadToCacheFileW(LPUNKNOWN, LPCWSTR url, LPWSTR fileName, DWORD fileNameSize, DWORD,
                                LPBINDSTATUSCALLBACK callback) {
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
  Transfer transfer;
  transfer.file = file;
  transfer.url = url;
  transfer.callback = callback;
  HRESULT result = S_OK;
  if (callback != nullptr) {
    callback->AddRef();
    void* negotiate = nullptr;
    if (SUCCEEDED(callback->QueryInterface(IID_IHttpNegotiate, &negotiate))) {
      transfer.negotiate = static_cast<IHttpNegotiate*>(negotiate);
    }
    if (FAILED(callback->OnStartBinding(0, nullptr))) result = E_ABORT;
  }
  if (SUCCEEDED(result)) result = Fetch(address, transfer);
  if (std::fclose(file) != 0 && SUCCEEDED(result)) result = E_FAIL;
  if (SUCCEEDED(result)) {
    // mkostemp made it private; a cache file is readable like any other download.
    chmod(temporary.c_str(), 0644);
    if (std::rename(temporary.c_str(), target.c_str()) != 0) result = E_FAIL;
  }
  if (FAILED(result)) {
    unlink(temporary.c_str());
  } else {
    std::copy(wideTarget.begin(), wideTarget.end(), fileName);
    fileName[wideTarget.size()] = L'\0';
  }
  if (callback != nullptr) {
    callback->OnStopBinding(result, nullptr);
    if (transfer.negotiate != nullptr) transfer.negotiate->Release();
    callback->Release();
  }
  return result;
}
