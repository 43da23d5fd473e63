/*
 * Answers urlmon's callbacks for one download. Two of them do the work: OnProgress turns the
 * shared cancel flag into E_ABORT, and OnResponse keeps the status and the Retry-After wait for
 * the getters, then refuses statuses from 400 up. The other notifications let the download go on
 * or decline with E_NOTIMPL. The object lives by its reference count.
 */
#include "app/fetch_status.h"

#include <ctime>
#include <string>
#include <utility>

#include "engine/retry_backoff.h"

CFetchStatus::CFetchStatus(std::shared_ptr<const std::atomic<bool>> cancelled) : m_cancelled(std::move(cancelled)) {}

HRESULT STDMETHODCALLTYPE CFetchStatus::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_INVALIDARG;
  // Both bases derive from IUnknown, so a direct cast to it would be ambiguous. Going through
  // IBindStatusCallback each time also gives the object one IUnknown pointer, by which COM
  // compares identity.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IBindStatusCallback)) {
    *object = static_cast<IBindStatusCallback*>(this);
  } else if (IsEqualIID(riid, IID_IHttpNegotiate)) {
    *object = static_cast<IHttpNegotiate*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE CFetchStatus::AddRef() { return ++m_references; }

ULONG STDMETHODCALLTYPE CFetchStatus::Release() {
  // The count is copied first, because the member is gone after the delete.
  const ULONG left = --m_references;
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE CFetchStatus::OnStartBinding(DWORD, IBinding*) { return S_OK; }
HRESULT STDMETHODCALLTYPE CFetchStatus::GetPriority(LONG*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE CFetchStatus::OnLowResource(DWORD) { return S_OK; }

HRESULT STDMETHODCALLTYPE CFetchStatus::OnProgress(ULONG, ULONG, ULONG, LPCWSTR) {
  return m_cancelled->load() ? E_ABORT : S_OK;
}

HRESULT STDMETHODCALLTYPE CFetchStatus::OnStopBinding(HRESULT, LPCWSTR) { return S_OK; }
HRESULT STDMETHODCALLTYPE CFetchStatus::GetBindInfo(DWORD*, BINDINFO*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE CFetchStatus::OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) { return S_OK; }
HRESULT STDMETHODCALLTYPE CFetchStatus::OnObjectAvailable(REFIID, IUnknown*) { return S_OK; }

HRESULT STDMETHODCALLTYPE CFetchStatus::BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR* additionalHeaders) {
  if (additionalHeaders != nullptr) *additionalHeaders = nullptr;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CFetchStatus::OnResponse(DWORD responseCode, LPCWSTR responseHeaders, LPCWSTR,
                                                   LPWSTR* additionalRequestHeaders) {
  if (additionalRequestHeaders != nullptr) *additionalRequestHeaders = nullptr;
  // Stored before the return below, so a 503 can still be read after E_ABORT has ended the
  // download.
  m_status = static_cast<int>(responseCode);
  if (responseHeaders != nullptr) {
    // Header names and a Retry-After value are ASCII.
    std::string headers;
    for (const WCHAR* c = responseHeaders; *c != L'\0'; ++c) headers += *c < 0x80 ? static_cast<char>(*c) : '?';
    if (const std::optional<std::string_view> value = HeaderValue(headers, "Retry-After")) {
      m_retryAfterMs = ParseRetryAfter(*value, std::time(nullptr));
    }
  }
  return m_status >= 400 ? E_ABORT : S_OK;
}
