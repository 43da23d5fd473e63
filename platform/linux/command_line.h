// Windows' rules for a command line: how CreateProcessW finds the program in
// it and how the C run-time splits the rest into arguments.
#pragma once

#include <string>
#include <vector>

namespace layer {

// Splits a command line as the Windows C run-time does: the program name is
// taken verbatim up to the closing quote (or the first blank when unquoted);
// in the arguments, 2n backslashes before a quote give n backslashes and the
// quote toggles quoting, 2n+1 give n backslashes and a literal quote, and ""
// inside quotes is a literal quote.
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine);

// Quotes one argument so that SplitCommandLine gives it back unchanged.
std::wstring QuoteArgument(const std::wstring& argument);

// The candidate program paths CreateProcessW tries for a command line without
// an application name, in order: the quoted name alone, or for an unquoted
// name each prefix ending at a blank ("c:\a b\c d" tries "c:\a", "c:\a b\c",
// "c:\a b\c d"). Each comes with the offset where its arguments begin.
struct ProgramCandidate {
  std::wstring path;
  size_t argumentsOffset;
};
std::vector<ProgramCandidate> ProgramCandidates(const std::wstring& commandLine);

}  // namespace layer
