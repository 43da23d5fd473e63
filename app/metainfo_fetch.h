// One attempt at the run's signed .torrent: the file and its signature,
// fetched on a thread of its own so that the window answers meanwhile (a
// close, the session's end, the menu's exit), then checked. The window
// decides whether and when to try again.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/signed_metainfo.h"
#include "app/start_retry.h"
#include "platform/win32.h"

struct FetchOutcome {
  FetchVerdict verdict = FetchVerdict::kTransient;
  std::optional<uint64_t> retryAfterMs;    // the busy server's, when it said
  std::optional<SignedMetainfo> metainfo;  // when ready
};

// The attempt on the calling thread: the .torrent, then its signature, each
// ended early once `cancelled` is set. A signature that does not hold over
// two files fetched whole is final.
FetchOutcome FetchSignedMetainfo(const std::wstring& torrentAddress,
                                 const std::shared_ptr<const std::atomic<bool>>& cancelled);

class CMetainfoFetch {
 public:
  // Starts the attempt; `doneMessage` is posted to hwnd when its outcome is
  // there. Nothing when no thread could be started.
  static std::shared_ptr<CMetainfoFetch> Start(HWND hwnd, UINT doneMessage, std::wstring torrentAddress);

  // The window wants no outcome any more: nothing is posted from now on, and
  // a download under way ends at its next progress.
  void Abandon();
  // The outcome, once the message came.
  std::optional<FetchOutcome> TakeOutcome();

 private:
  CMetainfoFetch(HWND hwnd, UINT doneMessage, std::wstring torrentAddress);
  static unsigned __stdcall Run(void* argument);

  const HWND m_hwnd;
  const UINT m_doneMessage;
  const std::wstring m_torrentAddress;
  const std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
  std::mutex m_mutex;
  std::optional<FetchOutcome> m_outcome;
};
