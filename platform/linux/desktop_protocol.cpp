/*
 * Turns records into single text lines and back. Encode escapes each part before joining them with
 * raw tabs, and Decode splits at raw tabs before unescaping, so a tab or line feed inside a value
 * cannot be taken for a separator. Fields keep their order and duplicates.
 */
#include "platform/linux/desktop_protocol.h"

#include <algorithm>

namespace layer::desktop_protocol {
namespace {

std::string Escape(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\t': escaped += "\\t"; break;
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string Unescape(std::string_view text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the end of the text has nothing to escape and is kept.
    if (text[i] != '\\' || i + 1 == text.size()) {
      plain += text[i];
      continue;
    }
    switch (text[++i]) {
      case 't': plain += '\t'; break;
      case 'n': plain += '\n'; break;
      case 'r': plain += '\r'; break;
      // Covers the escaped backslash; an unknown escape such as \x yields just x.
      default: plain += text[i];
    }
  }
  return plain;
}

}  // namespace

Record& Record::Add(std::string key, std::string value) {
  fields.emplace_back(std::move(key), std::move(value));
  return *this;
}

bool Record::Has(std::string_view key) const {
  for (const auto& field : fields) {
    if (field.first == key) return true;
  }
  return false;
}

std::string Record::Get(std::string_view key, std::string fallback) const {
  for (const auto& field : fields) {
    if (field.first == key) return field.second;
  }
  return fallback;
}

std::vector<std::string> Record::GetAll(std::string_view key) const {
  std::vector<std::string> values;
  for (const auto& field : fields) {
    if (field.first == key) values.push_back(field.second);
  }
  return values;
}

std::string Encode(const Record& record) {
  std::string line = Escape(record.kind);
  for (const auto& [key, value] : record.fields) line += "\t" + Escape(key) + "=" + Escape(value);
  return line + "\n";
}

std::optional<Record> Decode(std::string_view line) {
  // A carriage return within a value travels escaped, so a raw one here belongs to a CRLF line
  // ending.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  Record record;
  size_t start = 0;
  bool first = true;
  // The <= lets an empty last part be seen: a line ending in a tab is rejected, as that part has
  // no "=".
  while (start <= line.size()) {
    const size_t end = std::min(line.find('\t', start), line.size());
    const std::string_view part = line.substr(start, end - start);
    if (first) {
      record.kind = Unescape(part);
      first = false;
    } else {
      // Only the first "=" separates, so a=b=c gives key a and value b=c.
      const size_t equals = part.find('=');
      if (equals == std::string_view::npos) return std::nullopt;
      record.Add(Unescape(part.substr(0, equals)), Unescape(part.substr(equals + 1)));
    }
    start = end + 1;
  }
  if (record.kind.empty()) return std::nullopt;
  return record;
}

}  // namespace layer::desktop_protocol
