// How the engine reports to the user interface.
#pragma once

#include <memory>
#include <mutex>

class IBTNotifyUI {
 public:
  // Total size of the admitted torrents, as FormatSize text.
  virtual void OnTorrentSize(const char* sizeText) = 0;
  // A progress report; the texts are owned by the caller and valid for the call only.
  virtual void OnProgress(double percent, const char* doneText, const char* rateText, int secondsLeft) = 0;

 protected:
  // Never deleted through the interface: the window owns its implementation.
  ~IBTNotifyUI() = default;
};

// The one pointer through which the engine reaches the window. The window sets
// it on creation and resets it on destruction, while the installer thread may
// be reporting: a caller holds its own reference for the length of a report,
// so the object outlives a report that the window's destruction overtakes, and
// no lock is held across the report's cross-thread send.
class CNotifyUIPointer {
 public:
  std::shared_ptr<IBTNotifyUI> Get() const {
    std::lock_guard lock(m_mutex);
    return m_ui;
  }
  void Set(std::shared_ptr<IBTNotifyUI> ui) {
    std::lock_guard lock(m_mutex);
    m_ui = std::move(ui);
  }
  // Drops the pointer; the object goes when the last report holding it ends.
  void Reset() {
    std::shared_ptr<IBTNotifyUI> old;
    {
      std::lock_guard lock(m_mutex);
      old.swap(m_ui);
    }
  }
  explicit operator bool() const {
    std::lock_guard lock(m_mutex);
    return m_ui != nullptr;
  }

 private:
  mutable std::mutex m_mutex;
  std::shared_ptr<IBTNotifyUI> m_ui;
};

extern CNotifyUIPointer g_pNotifyUI;
