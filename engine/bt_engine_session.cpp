// Session start-up and the tray menu's pause and continue.
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>

#include "build_config.h"
#include "config/config_store.h"
#include "engine/bt_engine.h"
#include "engine/session_settings.h"
#include "engine/trusted_comment.h"
#include "engine/user_proxy.h"

namespace {
constexpr UINT kPollPeriodMs = 100;
constexpr int kBytesPerKiB = 1024;
}  // namespace

static_assert(build_config::kWebSeedFloorKiB <= kMaxWebSeedFloorKiB);

CBTEngine::CBTEngine() : m_webSeedFloor(build_config::kWebSeedFloorKiB * kBytesPerKiB) {}

void CBTEngine::SetWebSeedFloorKiB(int floorKiB) { m_webSeedFloor = CWebSeedFloor(floorKiB * kBytesPerKiB); }

void CBTEngine::Init() {
  SetState(STATE_STARTED);
  // No plug-ins: an empty list, where session_params(pack) alone would add
  // ut_pex, ut_metadata and smart_ban.
  lt::settings_pack settings = EngineSessionSettings(g_ConfigStore);
  // The tracker and the web seeds through the user's proxy, if any.
  ApplyUserProxy(settings, g_ConfigStore.GetString("url_seed"), g_ConfigStore.GetString("track_server"));
  m_session = std::make_unique<lt::session>(lt::session_params(std::move(settings), {}));
  m_timerId = SetTimer(nullptr, 0, kPollPeriodMs, &CBTEngine::OnPollTimer);
  if (m_timerId == 0) SetState(STATE_INIT_FAILED);
}

bool CBTEngine::IsPaused() const { return m_session->is_paused(); }

void CBTEngine::Pause() { m_session->pause(); }

void CBTEngine::Resume() { m_session->resume(); }
