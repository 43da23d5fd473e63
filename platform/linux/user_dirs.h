// The per-user folders of the XDG base directory rules, where the layer keeps
// what Windows keeps in the user's profile.
#pragma once

#include <filesystem>

namespace layer {

// $XDG_CONFIG_HOME, or ~/.config when it is unset, empty or not absolute.
std::filesystem::path UserConfigDir();

// $XDG_CACHE_HOME, or ~/.cache when it is unset, empty or not absolute.
std::filesystem::path UserCacheDir();

}  // namespace layer
