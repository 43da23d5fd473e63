#include "engine/web_seed_gate.h"

#include <utility>

#include <libtorrent/error_code.hpp>
#include <libtorrent/extensions.hpp>
#include <libtorrent/operations.hpp>
#include <libtorrent/peer_connection_handle.hpp>

namespace {

// Closes a web-seed connection as soon as it is made, before it asks for a byte.
class RefusedWebSeed final : public lt::peer_plugin {
 public:
  explicit RefusedWebSeed(lt::peer_connection_handle connection) : m_connection(std::move(connection)) {}

  // Before the connection's own handler, which sends the first request.
  void on_connected() override {
    m_connection.disconnect(lt::errors::make_error_code(lt::errors::banned_by_ip_filter),
                            lt::operation_t::bittorrent);
  }

 private:
  lt::peer_connection_handle m_connection;
};

class WebSeedGatePlugin final : public lt::torrent_plugin {
 public:
  explicit WebSeedGatePlugin(std::shared_ptr<CWebSeedGate> gate) : m_gate(std::move(gate)) {}

  // Called before the connection takes its peer classes from the address:
  // an address allowed now is one the class already covers.
  std::shared_ptr<lt::peer_plugin> new_connection(const lt::peer_connection_handle& connection) override {
    if (connection.type() == lt::connection_type::bittorrent) return {};
    if (m_gate->Admit(connection.remote().address())) return {};
    return std::make_shared<RefusedWebSeed>(connection);
  }

 private:
  std::shared_ptr<CWebSeedGate> m_gate;
};

}  // namespace

bool CWebSeedGate::Admit(const lt::address& address) {
  std::lock_guard lock(m_mutex);
  if (m_allowed.contains(address)) return true;
  m_refused.insert(address);
  return false;
}

void CWebSeedGate::Allow(const std::vector<lt::address>& addresses) {
  std::lock_guard lock(m_mutex);
  m_allowed.insert(addresses.begin(), addresses.end());
}

std::vector<lt::address> CWebSeedGate::TakeRefused() {
  std::lock_guard lock(m_mutex);
  std::vector<lt::address> refused(m_refused.begin(), m_refused.end());
  m_refused.clear();
  return refused;
}

std::shared_ptr<lt::torrent_plugin> MakeWebSeedGatePlugin(std::shared_ptr<CWebSeedGate> gate) {
  return std::make_shared<WebSeedGatePlugin>(std::move(gate));
}
