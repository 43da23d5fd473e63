// Windows' command-line rules, as CreateProcessW and ShellExecuteExW apply them.
#include <gtest/gtest.h>

#include "platform/linux/command_line.h"

namespace {

using namespace std::string_literals;
using Arguments = std::vector<std::wstring>;

// Checks how a command line is cut into arguments, how one argument is quoted so that it survives
// the cut, and which program paths an unquoted line may mean. The second test joins the first two
// operations into a round trip.
TEST(CommandLineTest, SplitsByTheRunTimeRules) {
  struct Case {
    std::wstring line;
    Arguments expected;
  };
  const Case cases[] = {
      {L"\"/a b/c.exe\" -manual", {L"/a b/c.exe", L"-manual"}},
      {L"  prog   one\ttwo  ", {L"prog", L"one", L"two"}},
      {L"prog \"b c\" d", {L"prog", L"b c", L"d"}},
      {L"prog a\\\\\"b c\"", {L"prog", L"a\\b c"}},   // 2n backslashes: n, quote opens
      {L"prog a\\\"b", {L"prog", L"a\"b"}},            // 2n+1: n and a literal quote
      {L"prog a\\b\\\\c", {L"prog", L"a\\b\\\\c"}},    // backslashes alone stay
      {L"prog \"a\"\"b\"", {L"prog", L"a\"b"}},        // "" inside quotes
      {L"prog \"\"", {L"prog", L""}},
      {L"\"C:\\x\\\" y", {L"C:\\x\\", L"y"}},          // no escapes in the program name
      {L"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(layer::SplitCommandLine(c.line), c.expected) << std::string(c.line.begin(), c.line.end());
}

TEST(CommandLineTest, QuotedArgumentsComeBackUnchanged) {
  for (const std::wstring argument : {L"plain", L"with space", L"", L"quote\"inside", L"trailing\\", L"a\\\"b", L"tab\there"}) {
    // The leading prog keeps the argument out of first place, where backslashes do not escape. For
    // a\"b the quoted form needs three backslashes before the quote: 2n+1 with n = 1.
    const Arguments split = layer::SplitCommandLine(L"prog " + layer::QuoteArgument(argument));
    // Fatal, because split[1] is read next; the empty argument must still count as one.
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[1], argument);
  }
}

TEST(CommandLineTest, UnquotedProgramNamesAreTriedAtEachBlank) {
  const auto candidates = layer::ProgramCandidates(L"/a b/c d -x");
  // The line has three blanks, so there are three prefixes plus the whole line, shortest first.
  ASSERT_EQ(candidates.size(), 4u);
  EXPECT_EQ(candidates[0].path, L"/a");
  EXPECT_EQ(candidates[1].path, L"/a b/c");
  EXPECT_EQ(candidates[2].path, L"/a b/c d");
  EXPECT_EQ(candidates[3].path, L"/a b/c d -x");
  const auto quoted = layer::ProgramCandidates(L"\"/a b/c d\" -x");
  ASSERT_EQ(quoted.size(), 1u);
  EXPECT_EQ(quoted[0].path, L"/a b/c d");
  // The offset is 10, just past the closing quote, so the rest keeps its leading blank.
  EXPECT_EQ(L"\"/a b/c d\" -x"s.substr(quoted[0].argumentsOffset), L" -x");
}

}  // namespace
