// The current user's proxy, as the system keeps it, for the session: the
// download server's and the tracker's addresses each get the proxy the
// user's settings give them.
#pragma once

#include <string>

#include <libtorrent/settings_pack.hpp>

void ApplyUserProxy(lt::settings_pack& pack, const std::wstring& serverAddress, const std::wstring& trackerAddress);
