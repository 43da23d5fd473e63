#include "engine/bt_engine.h"
#include "engine/bt_notify.h"

void CBTEngine::SetState(EngineState state) { ReportState(StoreState(state)); }

std::shared_ptr<IBTNotifyUI> CBTEngine::StoreState(EngineState state) {
  InterlockedExchange(&m_state, state);
  return g_pNotifyUI.Get();
}

void CBTEngine::ReportState(const std::shared_ptr<IBTNotifyUI>& ui) {
  // The reference keeps the object alive even if this report closes the window.
  if (ui) ui->OnProgress(0.0, "0 KB", "0 KB/s", 0);
}
