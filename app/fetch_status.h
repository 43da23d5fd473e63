// What urlmon tells of one download, through the callbacks it calls: the
// server's status and Retry-After, which the start's retries go by, and a
// cancel that ends the download at its next progress. An error answer is
// refused, so that its page never stands in for the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/win32.h"

// A COM object ends through Release, never by a delete through one of its
// interfaces, which have no virtual destructor (in Windows' headers).
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
class CFetchStatus final : public IBindStatusCallback, public IHttpNegotiate {
 public:
  // Made with one reference, the caller's.
  explicit CFetchStatus(std::shared_ptr<const std::atomic<bool>> cancelled);

  int HttpStatus() const { return m_status; }
  std::optional<uint64_t> RetryAfterMs() const { return m_retryAfterMs; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD reserved, IBinding* binding) override;
  HRESULT STDMETHODCALLTYPE GetPriority(LONG* priority) override;
  HRESULT STDMETHODCALLTYPE OnLowResource(DWORD reserved) override;
  HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode,
                                       LPCWSTR statusText) override;
  HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT result, LPCWSTR error) override;
  HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD* bindFlags, BINDINFO* bindInfo) override;
  HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD flags, DWORD size, FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID riid, IUnknown* object) override;

  HRESULT STDMETHODCALLTYPE BeginningTransaction(LPCWSTR url, LPCWSTR headers, DWORD reserved,
                                                 LPWSTR* additionalHeaders) override;
  HRESULT STDMETHODCALLTYPE OnResponse(DWORD responseCode, LPCWSTR responseHeaders, LPCWSTR requestHeaders,
                                       LPWSTR* additionalRequestHeaders) override;

 private:
  ~CFetchStatus() = default;

  std::atomic<ULONG> m_references{1};
  std::shared_ptr<const std::atomic<bool>> m_cancelled;
  int m_status = 0;
  std::optional<uint64_t> m_retryAfterMs;
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
