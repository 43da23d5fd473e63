// The process-wide objects, defined together so their order is the language's
// guarantee and not the linker's: the store is filled first and destroyed
// last, after the engine's shutdown has read it for the last time.
#include "config/config_store.h"
#include "engine/bt_engine.h"
#include "engine/bt_notify.h"
#include "installer/install_thread_hold.h"

namespace {
// Test builds: an installer thread that a test holds goes on only once every
// global below is gone, so the test sees what the thread does after the run.
struct ReleaseHeldInstallThreadAtExit {
  ~ReleaseHeldInstallThreadAtExit() { ReleaseHeldInstallThread(); }
} g_releaseHeldInstallThreadAtExit;
}  // namespace

CConfigStore g_ConfigStore = [] {
  CConfigStore store;
  store.LoadDefaults();
  return store;
}();

CNotifyUIPointer g_pNotifyUI;

CBTEngine g_BTEngine;
