#include "engine/bt_engine.h"
#include "engine/bt_notify.h"

void CBTEngine::SetState(EngineState state) {
  InterlockedExchange(&m_state, state);
  // The reference keeps the object alive even if this report closes the window.
  if (const std::shared_ptr<IBTNotifyUI> ui = g_pNotifyUI.Get()) ui->OnProgress(0.0, "0 KB", "0 KB/s", 0);
}
