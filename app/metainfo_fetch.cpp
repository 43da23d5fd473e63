/*
 * Fetches the .torrent and then its signature, and has the pair verified; the first step that
 * fails decides the outcome. Start runs this on a new thread, Run stores the outcome and posts the
 * message, and the window then collects it with TakeOutcome. The mutex guards the outcome and
 * orders the post against Abandon, while the atomic flag lets a running download see the cancel
 * without the lock.
 */
#include "app/metainfo_fetch.h"

#include <utility>

#include "app/fetch_status.h"

namespace {

struct FileFetch {
  FetchVerdict verdict = FetchVerdict::kTransient;
  std::optional<uint64_t> retryAfterMs;
  std::wstring path;
};

FileFetch FetchFile(const std::wstring& address, const std::shared_ptr<const std::atomic<bool>>& cancelled) {
  WCHAR path[MAX_PATH] = {};
  auto* status = new CFetchStatus(cancelled);
  const HRESULT result = URLDownloadToCacheFileW(nullptr, address.c_str(), path, MAX_PATH, 0, status);
  // Read before Release, which may delete the object.
  FileFetch fetch{JudgeFetch(result, status->HttpStatus()), status->RetryAfterMs(), {}};
  status->Release();
  if (fetch.verdict == FetchVerdict::kReady) fetch.path = path;
  return fetch;
}

}  // namespace

FetchOutcome FetchSignedMetainfo(const std::wstring& torrentAddress,
                                 const std::shared_ptr<const std::atomic<bool>>& cancelled) {
  const FileFetch torrent = FetchFile(torrentAddress, cancelled);
  if (torrent.verdict != FetchVerdict::kReady) return {torrent.verdict, torrent.retryAfterMs, std::nullopt};
  const FileFetch signature = FetchFile(torrentAddress + L".minisig", cancelled);
  if (signature.verdict != FetchVerdict::kReady) return {signature.verdict, signature.retryAfterMs, std::nullopt};
  std::optional<SignedMetainfo> metainfo = VerifySignedMetainfo(torrentAddress, torrent.path, signature.path);
  if (!metainfo) return {FetchVerdict::kFinal, std::nullopt, std::nullopt};
  return {FetchVerdict::kReady, std::nullopt, std::move(metainfo)};
}

CMetainfoFetch::CMetainfoFetch(HWND hwnd, UINT doneMessage, std::wstring torrentAddress)
    : m_hwnd(hwnd), m_doneMessage(doneMessage), m_torrentAddress(std::move(torrentAddress)) {}

std::shared_ptr<CMetainfoFetch> CMetainfoFetch::Start(HWND hwnd, UINT doneMessage, std::wstring torrentAddress) {
  std::shared_ptr<CMetainfoFetch> fetch(new CMetainfoFetch(hwnd, doneMessage, std::move(torrentAddress)));
  // The thread holds the attempt too: the window may drop it at any time.
  auto* held = new std::shared_ptr<CMetainfoFetch>(fetch);
  const uintptr_t thread = _beginthreadex(nullptr, 0, &CMetainfoFetch::Run, held, 0, nullptr);
  if (thread == 0) {
    // No thread took over the holder, so it is freed here; otherwise Run's unique_ptr frees it.
    delete held;
    return nullptr;
  }
  // Closing the handle does not end the thread, which keeps the object alive through its own
  // reference.
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return fetch;
}

unsigned __stdcall CMetainfoFetch::Run(void* argument) {
  // Declared before the lock below and so destroyed after it: the mutex is unlocked before the
  // last reference, and the object with it, can go.
  const std::unique_ptr<std::shared_ptr<CMetainfoFetch>> held(static_cast<std::shared_ptr<CMetainfoFetch>*>(argument));
  CMetainfoFetch& fetch = **held;
  FetchOutcome outcome = FetchSignedMetainfo(fetch.m_torrentAddress, fetch.m_cancelled);
  // Under the lock that Abandon takes: once it has returned, this thread
  // touches nothing of the window's, whose run may be ending.
  std::lock_guard lock(fetch.m_mutex);
  if (fetch.m_cancelled->load()) return 0;
  fetch.m_outcome = std::move(outcome);
  PostMessageW(fetch.m_hwnd, fetch.m_doneMessage, 0, 0);
  return 0;
}

void CMetainfoFetch::Abandon() {
  std::lock_guard lock(m_mutex);
  m_cancelled->store(true);
}

std::optional<FetchOutcome> CMetainfoFetch::TakeOutcome() {
  std::lock_guard lock(m_mutex);
  // A plain move would leave the optional engaged; the exchange empties it, so a second call gets
  // nothing.
  return std::exchange(m_outcome, std::nullopt);
}
