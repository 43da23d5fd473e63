// Whole files in and out of byte vectors: the resume-data record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A resume-data file larger than this is not read.
inline constexpr uint64_t kMaxResumeFileBytes = 5'000'000;

enum WholeFileResult : int {
  WHOLE_FILE_OK = 0,
  WHOLE_FILE_CANNOT_OPEN = -1,
  WHOLE_FILE_TOO_LARGE = -2,
  WHOLE_FILE_SHORT = -3,
};

// Reads the whole file at the UTF-8 path into bytes; a file above
// kMaxResumeFileBytes leaves bytes untouched.
int ReadWholeFile(const std::string& path, std::vector<char>& bytes);
// Replaces the file at the UTF-8 path by bytes, through a temporary file in the
// same folder renamed over it: the old record stays whole until the new one is.
int WriteWholeFile(const std::string& path, const std::vector<char>& bytes);

// Removes the file at the UTF-8 path; true when it is gone (or never was).
bool RemoveWholeFile(const std::string& path);

// <folder>/<torrent name>.tmp, both UTF-8; a separator is added only when the
// folder does not end with one.
std::string ResumeFilePath(const std::string& folder, const std::string& torrentName);
