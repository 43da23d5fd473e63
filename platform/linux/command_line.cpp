/*
 * Scans command lines from left to right with a single index, treating only space and tab as
 * blanks and skipping leading ones. SplitCommandLine and QuoteArgument mirror each other for the
 * arguments after the program name; the name itself is read without backslash escapes.
 * ProgramCandidates works on the text alone and leaves trying the paths to its caller.
 */
#include "platform/linux/command_line.h"

namespace layer {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

size_t SkipBlanks(const std::wstring& text, size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

}  // namespace

std::vector<std::wstring> SplitCommandLine(const std::wstring& line) {
  std::vector<std::wstring> arguments;
  size_t at = SkipBlanks(line, 0);
  if (at >= line.size()) return arguments;

  // The program name: no escapes, quotes only group.
  std::wstring program;
  bool quoted = false;
  for (; at < line.size(); ++at) {
    const wchar_t c = line[at];
    if (c == L'"') {
      quoted = !quoted;
    } else if (IsBlank(c) && !quoted) {
      break;
    } else {
      program += c;
    }
  }
  arguments.push_back(program);

  for (at = SkipBlanks(line, at); at < line.size(); at = SkipBlanks(line, at)) {
    std::wstring argument;
    quoted = false;
    // Quotes may open and close in mid-argument: a"b c"d is the one argument ab cd, and a bare ""
    // still pushes an empty argument.
    while (at < line.size() && (quoted || !IsBlank(line[at]))) {
      size_t backslashes = 0;
      while (at < line.size() && line[at] == L'\\') {
        ++backslashes;
        ++at;
      }
      if (at < line.size() && line[at] == L'"') {
        argument.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          argument += L'"';
        } else if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
          argument += L'"';  // "" inside quotes
          ++at;
        } else {
          quoted = !quoted;
        }
        ++at;
      } else {
        argument.append(backslashes, L'\\');
        // The backslash run may have stopped at the line's end or at an unquoted blank; the blank
        // is left for the outer loop to skip.
        if (at < line.size() && (quoted || !IsBlank(line[at]))) argument += line[at++];
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

std::wstring QuoteArgument(const std::wstring& argument) {
  // An empty argument must be quoted or it would vanish between the blanks. Backslashes alone need
  // no quotes, since they are special only before a quote.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote itself escaped.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');  // they precede the closing quote
  return quoted + L"\"";
}

std::vector<ProgramCandidate> ProgramCandidates(const std::wstring& line) {
  std::vector<ProgramCandidate> candidates;
  const size_t start = SkipBlanks(line, 0);
  if (start >= line.size()) return candidates;
  if (line[start] == L'"') {
    const size_t close = line.find(L'"', start + 1);
    const size_t end = close == std::wstring::npos ? line.size() : close;
    // An unclosed quote takes the rest of the line as the path, and the arguments then begin at
    // the line's end.
    candidates.push_back({line.substr(start + 1, end - start - 1), close == std::wstring::npos ? end : close + 1});
    return candidates;
  }
  for (size_t at = start; at <= line.size(); ++at) {
    if (at == line.size() || IsBlank(line[at])) {
      // Only the first blank of a run ends a prefix, so double or trailing blanks add no
      // duplicates. For c:\a b\c d the offsets are 4, 8 and 10.
      if (at > start && !IsBlank(line[at - 1])) candidates.push_back({line.substr(start, at - start), at});
    }
  }
  return candidates;
}

}  // namespace layer
