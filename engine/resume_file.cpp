/*
 * Reads, replaces and removes whole files named by UTF-8 paths. The filesystem calls take an
 * error_code, so their failures become result codes or false.
 */
#include "engine/resume_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// UTF-8 bytes as a path, independent of the process's locale.
fs::path Utf8Path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

}  // namespace

int ReadWholeFile(const std::string& path, std::vector<char>& bytes) {
  const fs::path file = Utf8Path(path);
  std::ifstream in(file, std::ios::binary);
  if (!in) return WHOLE_FILE_CANNOT_OPEN;
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  if (ec) return WHOLE_FILE_CANNOT_OPEN;
  if (size > kMaxResumeFileBytes) return WHOLE_FILE_TOO_LARGE;
  // Sized before the read: after WHOLE_FILE_SHORT, bytes has the full length but not the full
  // content.
  bytes.resize(static_cast<size_t>(size));
  if (size == 0) return WHOLE_FILE_OK;
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return WHOLE_FILE_SHORT;
  return WHOLE_FILE_OK;
}

int WriteWholeFile(const std::string& path, const std::vector<char>& bytes) {
  const fs::path file = Utf8Path(path);
  fs::path temporary = file;
  temporary += ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return WHOLE_FILE_CANNOT_OPEN;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Brings buffered write errors to light before the check below; otherwise a truncated file
    // could be renamed over the good one.
    out.flush();
    if (!out) {
      // Closed first because Windows does not delete a file that is still open.
      out.close();
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return WHOLE_FILE_SHORT;
    }
  }
  std::error_code ec;
  fs::rename(temporary, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return WHOLE_FILE_SHORT;
  }
  return WHOLE_FILE_OK;
}

bool RemoveWholeFile(const std::string& path) {
  std::error_code ec;
  // The return value is false for a file that never existed, so success is judged by ec.
  std::filesystem::remove(Utf8Path(path), ec);
  return !ec;
}

std::string ResumeFilePath(const std::string& folder, const std::string& torrentName) {
  const fs::path path = Utf8Path(folder) / Utf8Path(torrentName + ".tmp");
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
