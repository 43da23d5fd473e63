// The scriptable desktop's wire format, shared by the layer and the tests'
// client: one record per line, UTF-8, tab-separated: the record's kind, then
// key=value fields (a key may repeat). In keys and values a backslash, tab,
// line feed and carriage return are written \\, \t, \n and \r.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace layer::desktop_protocol {

// The scriptable desktop is used when this names a Unix socket to connect to.
inline constexpr char kSocketVariable[] = "WIN32_LAYER_DESKTOP_SOCKET";
// Forces a desktop: "script", "terminal" or "headless".
inline constexpr char kDesktopVariable[] = "WIN32_LAYER_DESKTOP";

struct Record {
  std::string kind;
  std::vector<std::pair<std::string, std::string>> fields;

  Record() = default;
  explicit Record(std::string recordKind) : kind(std::move(recordKind)) {}
  Record& Add(std::string key, std::string value);
  bool Has(std::string_view key) const;
  // The first value of key, or fallback.
  std::string Get(std::string_view key, std::string fallback = {}) const;
  std::vector<std::string> GetAll(std::string_view key) const;
};

// The record as one line, with its line feed.
std::string Encode(const Record& record);
// A line without its line feed; none when it has no kind or a field lacks "=".
std::optional<Record> Decode(std::string_view line);

}  // namespace layer::desktop_protocol
