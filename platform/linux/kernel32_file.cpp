// DeleteFileW. Windows deletes no file that is open or mapped, where Linux
// unlinks it and lets the holder go on with a file without a name; the layer
// refuses a file this process holds, so a program that deletes before it has
// let go fails here as it would there.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/text_conversion.h"
#include "platform/win32.h"

namespace {

bool IsSameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A descriptor of this process is open on the file.
bool IsOpenHere(const struct stat& file) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    struct stat open {};
    if (stat(entry.path().c_str(), &open) == 0 && IsSameFile(open, file)) return true;
  }
  return false;
}

// A mapping of this process shows the file. Its line reads "range perms
// offset major:minor inode path", the device in hex. A stacked file system
// (overlayfs) shows the lower file's numbers there, so the path counts too.
bool IsMappedHere(const struct stat& file, const std::string& path) {
  std::error_code error;
  const std::string canonical = std::filesystem::weakly_canonical(path, error).string();
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, mapped;
    ino_t inode = 0;
    if (!(fields >> range >> perms >> offset >> device >> inode) || inode == 0) continue;
    std::getline(fields >> std::ws, mapped);
    unsigned major = 0, minor = 0;
    const bool numbered = std::sscanf(device.c_str(), "%x:%x", &major, &minor) == 2;
    if ((numbered && makedev(major, minor) == file.st_dev && inode == file.st_ino) || mapped == canonical) return true;
  }
  return false;
}

DWORD ErrorFromErrno(int error, const std::string& path) {
  switch (error) {
    case ENOENT: {
      std::error_code ignored;
      const bool folderThere = std::filesystem::is_directory(std::filesystem::path(path).parent_path(), ignored);
      return folderThere ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
      return ERROR_PATH_NOT_FOUND;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

}  // namespace

BOOL DeleteFileW(LPCWSTR fileName) {
  if (fileName == nullptr || *fileName == L'\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const std::string path = layer::NarrowUtf8(fileName);
  // The name itself: a symbolic link goes, not what it points to.
  struct stat file {};
  if (lstat(path.c_str(), &file) != 0) {
    SetLastError(ErrorFromErrno(errno, path));
    return FALSE;
  }
  if (S_ISDIR(file.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!S_ISLNK(file.st_mode) && (IsOpenHere(file) || IsMappedHere(file, path))) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (unlink(path.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno, path));
    return FALSE;
  }
  return TRUE;
}
