/*
 * Inspects a file on disk and turns it into a LaunchPlan: which path to execute with which
 * argument list, or which Windows error to report. Nothing is started here. For a file without
 * execute permission, its first bytes decide between an interpreter and a private executable copy;
 * whoever receives a plan with such a copy has to hand its path to RemovePrivateCopy later. The
 * elevation check is a separate scan that does not touch the plan.
 */
#include "platform/linux/launch_rules.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <system_error>

#include "platform/linux/user_dirs.h"

namespace layer {
namespace {

constexpr size_t kElevationScanBytes = 64 * 1024;
// Linux reads at most this much of a "#!" line.
constexpr size_t kShebangMax = 256;

// Built at run time so that the layer's own binary never carries the marker.
std::string ElevationMarker() { return std::string("level=\"require") + "Administrator\""; }

// A failed open leaves readable false and gives an empty string, since gcount is then 0. A file
// shorter than bytes just gives a shorter string.
std::string ReadHead(const std::filesystem::path& file, size_t bytes, bool& readable) {
  std::ifstream in(file, std::ios::binary);
  readable = static_cast<bool>(in);
  std::string head(bytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(bytes));
  head.resize(static_cast<size_t>(in.gcount()));
  return head;
}

// Needs a head that begins with "#!", as substr throws on fewer than two characters. "#!
// /usr/bin/env python3 -u" gives the program /usr/bin/env and argv {"/usr/bin/env", "python3 -u"};
// a line of blanks gives false and leaves the plan untouched.
bool ParseShebang(const std::string& head, LaunchPlan& plan) {
  std::string line = head.substr(2, std::min(head.size(), kShebangMax) - 2);
  line = line.substr(0, line.find('\n'));
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  const auto first = std::find_if_not(line.begin(), line.end(), blank);
  const auto interpreterEnd = std::find_if(first, line.end(), blank);
  if (first == interpreterEnd) return false;
  plan.program.assign(first, interpreterEnd);
  plan.argv.push_back(plan.program);
  // Like the kernel, the rest of the line is one argument.
  const auto argumentBegin = std::find_if_not(interpreterEnd, line.end(), blank);
  auto argumentEnd = line.end();
  while (argumentEnd != argumentBegin && blank(*(argumentEnd - 1))) --argumentEnd;
  if (argumentBegin != argumentEnd) plan.argv.emplace_back(argumentBegin, argumentEnd);
  return true;
}

std::filesystem::path MakePrivateCopy(const std::filesystem::path& file, std::error_code& error) {
  // Process id plus counter gives each copy a folder of its own, so launches of equally named
  // files do not collide and removing one folder leaves the other copies alone.
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path folder = UserCacheDir() / "win32-layer" / "exec" /
                                       (std::to_string(getpid()) + "-" + std::to_string(++counter));
  std::filesystem::create_directories(folder, error);
  if (error) return {};
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
  const std::filesystem::path copy = folder / file.filename();
  std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing, error);
  if (!error) std::filesystem::permissions(copy, std::filesystem::perms::owner_all, error);
  if (error) {
    RemovePrivateCopy(copy);
    return {};
  }
  return copy;
}

}  // namespace

bool DemandsElevation(const std::filesystem::path& file) {
  bool readable = false;
  return ReadHead(file, kElevationScanBytes, readable).find(ElevationMarker()) != std::string::npos;
}

LaunchPlan PlanLaunch(const std::filesystem::path& file, const std::vector<std::string>& arguments) {
  LaunchPlan plan;
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) {
    plan.error = errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    return plan;
  }
  // Has to come before the access check, because X_OK also succeeds on a folder that may be
  // searched.
  if (!S_ISREG(info.st_mode)) {
    plan.error = ERROR_ACCESS_DENIED;
    return plan;
  }
  if (access(file.c_str(), X_OK) == 0) {
    plan.program = file.string();
    plan.argv.push_back(plan.program);
  } else {
    bool readable = false;
    const std::string head = ReadHead(file, kShebangMax, readable);
    if (!readable) {
      plan.error = ERROR_ACCESS_DENIED;
      return plan;
    }
    if (head.starts_with("#!")) {
      if (!ParseShebang(head, plan)) {
        plan.error = ERROR_BAD_EXE_FORMAT;
        return plan;
      }
      // The script's path follows the interpreter's own argument: /tmp/a with "#!/bin/sh -e" and
      // the argument x becomes {/bin/sh, -e, /tmp/a, x}.
      plan.argv.push_back(file.string());
    } else if (head.starts_with("\x7f" "ELF")) {
      std::error_code error;
      plan.privateCopy = MakePrivateCopy(file, error);
      if (error) {
        plan.error = ERROR_ACCESS_DENIED;
        return plan;
      }
      plan.program = plan.privateCopy.string();
      plan.argv.push_back(file.string());
    } else {
      plan.error = ERROR_BAD_EXE_FORMAT;
      return plan;
    }
  }
  plan.argv.insert(plan.argv.end(), arguments.begin(), arguments.end());
  return plan;
}

void RemovePrivateCopy(const std::filesystem::path& copy) {
  if (copy.empty()) return;
  std::error_code ignored;
  // Deletes the whole parent folder, so pass only a path that MakePrivateCopy built.
  std::filesystem::remove_all(copy.parent_path(), ignored);
}

}  // namespace layer
