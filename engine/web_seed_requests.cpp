/*
 * Makes web-seed connections ask for a chosen run of contiguous blocks. The count comes from the
 * piece length and the proxy case, and a torrent plug-in sets it on each new connection that is
 * not BitTorrent.
 */
#include "engine/web_seed_requests.h"

#include <algorithm>

#include <libtorrent/extensions.hpp>
#include <libtorrent/peer_connection.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>

namespace {

class WebSeedRequestsPlugin final : public lt::torrent_plugin {
 public:
  explicit WebSeedRequestsPlugin(int blocks) : m_blocks(blocks) {}

  // Called once the library has set the connection's range, before its
  // first request.
  std::shared_ptr<lt::peer_plugin> new_connection(const lt::peer_connection_handle& connection) override {
    if (connection.type() == lt::connection_type::bittorrent) return {};
    // The handle may outlive its connection, and native_handle is then null.
    if (const std::shared_ptr<lt::peer_connection> native = connection.native_handle()) {
      native->prefer_contiguous_blocks(m_blocks);
    }
    return {};
  }

 private:
  int m_blocks;
};

}  // namespace

int WebSeedRequestBlocks(int pieceLength, bool throughProxy) {
  // A piece shorter than a block is one block.
  const int pieceBlocks = std::max(1, pieceLength / lt::default_block_size);
  if (!throughProxy) return pieceBlocks;
  constexpr int kProxyRangeBlocks = 64 * 1024 * 1024 / lt::default_block_size;
  // 4 MiB pieces have 256 blocks, so 4096 / 256 gives 16 whole pieces; a piece above 64 MiB still
  // gives one.
  return std::max(1, kProxyRangeBlocks / pieceBlocks) * pieceBlocks;
}

bool WebSeedsThroughProxy(const lt::session& session) {
  const lt::settings_pack settings = session.get_settings();
  const int type = settings.get_int(lt::settings_pack::proxy_type);
  // Any other proxy type, SOCKS included, gives false.
  return (type == lt::settings_pack::http || type == lt::settings_pack::http_pw) &&
         settings.get_bool(lt::settings_pack::proxy_peer_connections);
}

std::shared_ptr<lt::torrent_plugin> MakeWebSeedRequestsPlugin(int blocks) {
  return std::make_shared<WebSeedRequestsPlugin>(blocks);
}
