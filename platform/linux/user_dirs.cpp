/*
 * Works out the config and cache folders afresh on each call, from the environment first and the
 * home folder second, without creating or checking them.
 */
#include "platform/linux/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace layer {
namespace {

std::filesystem::path HomeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
  return "/";
}

std::filesystem::path XdgDir(const char* variable, const char* fallback) {
  // The rules ignore a relative value.
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
  // The fallback must stay relative, since operator/ drops the home path before an absolute one.
  return HomeDir() / fallback;
}

}  // namespace

std::filesystem::path UserConfigDir() { return XdgDir("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path UserCacheDir() { return XdgDir("XDG_CACHE_HOME", ".cache"); }

}  // namespace layer
