// MultiByteToWideChar / WideCharToMultiByte with CP_UTF8, by Windows' rules:
// -1 counts the NUL, a 0 output size asks for the size, malformed input is U+FFFD.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

// Checks the conversions between UTF-8 and wide text, first with tables and then with single calls
// for special arguments. A table row pairs an input with its exact output; its test asks for the
// size with a null buffer, converts into a buffer of just that size, and tries again with one
// place less. A wchar_t holds a whole code point here, so characters above U+FFFF take one element
// and a surrogate is malformed wherever it appears. The last error is cleared before a call whose
// error is checked, so an older value cannot pass for the new one.
struct WidenCase {
  const char* name;
  std::string utf8;
  std::wstring wide;
};

// Malformed input gives one U+FFFD for the longest run that could still begin a character. E2 82
// could, so the pair becomes one replacement; C0 can begin nothing and AF is then a stray byte, so
// they become two. E0 80, ED A0 and F4 90 already fail at their second byte, so each byte of those
// rows is replaced on its own.
const std::vector<WidenCase> kWidenCases = {
    {"ascii", "abc", L"abc"},
    {"two bytes", "\xC3\xA9", L"\u00E9"},
    {"three bytes", "\xE2\x82\xAC", L"\u20AC"},
    {"four bytes, one wide character", "\xF0\x9F\x98\x80", std::wstring(1, wchar_t(0x1F600))},
    {"embedded NUL kept with a count", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    {"stray continuation byte", "a\x80z", L"a\uFFFDz"},
    {"invalid byte FF", "\xFF", L"\uFFFD"},
    {"truncated sequence is one replacement", "\xE2\x82z", L"\uFFFDz"},
    {"truncated at the end", "a\xF0\x9F\x98", L"a\uFFFD"},
    {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
    {"overlong three bytes", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
    {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"highest code point", "\xF4\x8F\xBF\xBF", std::wstring(1, wchar_t(0x10FFFF))},
};

class Widen : public ::testing::TestWithParam<WidenCase> {};

// With an explicit count the size covers the text alone, with no terminating NUL, and a NUL inside
// the input is converted like any other character.
TEST_P(Widen, CountedInputGivesTheTableText) {
  const WidenCase& c = GetParam();
  const int count = static_cast<int>(c.utf8.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, c.utf8.data(), count, nullptr, 0);
  ASSERT_EQ(size, static_cast<int>(c.wide.size()));
  // The filler differs from the expected text, so a place the call left unwritten shows up in the
  // comparison.
  std::wstring out(static_cast<size_t>(size), L'#');
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, c.utf8.data(), count, out.data(), size), size);
  EXPECT_EQ(out, c.wide);
  // One short is refused as a whole (a size of 0 would ask for the size instead).
  if (size > 1) {
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, c.utf8.data(), count, out.data(), size - 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  }
}

INSTANTIATE_TEST_SUITE_P(Utf8, Widen, ::testing::ValuesIn(kWidenCases),
                         [](const auto& param) {
                           // Test names may hold only letters, digits and underscores, so "two
                           // bytes" becomes two_bytes. Names must stay distinct after this change.
                           // The cast is needed because isalnum is undefined for a negative char.
                           std::string name;
                           for (const char ch : std::string(param.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

struct NarrowCase {
  const char* name;
  std::wstring wide;
  std::string utf8;
};

// The mixed row takes 1 + 2 + 3 = 6 bytes, so a buffer of 5 ends inside the last character. The
// last two rows hold values that are not valid characters and give EF BF BD, which is U+FFFD in
// UTF-8.
const std::vector<NarrowCase> kNarrowCases = {
    {"ascii", L"abc", "abc"},
    {"two bytes", L"\u00E9", "\xC3\xA9"},
    {"three bytes", L"\u20AC", "\xE2\x82\xAC"},
    {"four bytes", std::wstring(1, wchar_t(0x1F600)), "\xF0\x9F\x98\x80"},
    {"mixed, cut inside the last character", L"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC"},
    {"lone surrogate", std::wstring(1, wchar_t(0xD800)), "\xEF\xBF\xBD"},
    {"beyond U+10FFFF", std::wstring(1, wchar_t(0x110000)), "\xEF\xBF\xBD"},
};

class Narrow : public ::testing::TestWithParam<NarrowCase> {};

// Sizes count bytes here, not characters: one wide element can need up to four.
TEST_P(Narrow, CountedInputGivesTheTableText) {
  const NarrowCase& c = GetParam();
  const int count = static_cast<int>(c.wide.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, c.wide.data(), count, nullptr, 0, nullptr, nullptr);
  ASSERT_EQ(size, static_cast<int>(c.utf8.size()));
  std::string out(static_cast<size_t>(size), '#');
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, c.wide.data(), count, out.data(), size, nullptr, nullptr), size);
  EXPECT_EQ(out, c.utf8);
  // A character is never split to fill a short buffer.
  if (size > 1) {
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, c.wide.data(), count, out.data(), size - 1, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  }
}

INSTANTIATE_TEST_SUITE_P(Utf8, Narrow, ::testing::ValuesIn(kNarrowCases),
                         [](const auto& param) {
                           // Same replacement as for Widen; the names need to differ only within
                           // this table, so both may have an "ascii" row.
                           std::string name;
                           for (const char ch : std::string(param.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

TEST(TextConversion, MinusOneConvertsTheTerminatingNulAndCountsIt) {
  const char* utf8 = "h\xC3\xA9";
  // Two characters and the NUL make 3, although the input takes four bytes.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0), 3);
  wchar_t wide[3] = {L'#', L'#', L'#'};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 3), 3);
  // Building the string from a bare pointer relies on the NUL having been written, since the array
  // held only filler before.
  EXPECT_EQ(std::wstring(wide), L"h\u00E9");
  // Room for the text but not its NUL is too small.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 2), 0);

  // One byte for h, two for the accented letter and one for the NUL make 4.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"h\u00E9", -1, nullptr, 0, nullptr, nullptr), 4);
  char narrow[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"h\u00E9", -1, narrow, 4, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(narrow), "h\xC3\xA9");
}

TEST(TextConversion, StrictFlagsRefuseMalformedInput) {
  SetLastError(0);
  // The refusal already comes when only the size is asked for, so a strict caller learns of bad
  // input before allocating.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\x80", 2, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  // The flag changes nothing for well-formed input.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "ab", 2, nullptr, 0), 2);

  const wchar_t surrogate[] = {L'a', wchar_t(0xDC00)};
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, surrogate, 2, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

struct BadCall {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  int (*call)();
  DWORD error;
};

TEST(TextConversion, BadArgumentsFailWithTheirErrors) {
  // Static, so that the captureless lambdas below can name these buffers.
  static char out[8];
  static wchar_t wout[8];
  // Each row spoils one argument and keeps the others valid, so the error can be traced to that
  // argument.
  const std::vector<BadCall> calls = {
      {"zero count", [] { return MultiByteToWideChar(CP_UTF8, 0, "a", 0, wout, 8); }, ERROR_INVALID_PARAMETER},
      {"count below -1", [] { return MultiByteToWideChar(CP_UTF8, 0, "a", -2, wout, 8); }, ERROR_INVALID_PARAMETER},
      {"null input", [] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, wout, 8); }, ERROR_INVALID_PARAMETER},
      {"null output with a size", [] { return MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 8); },
       ERROR_INVALID_PARAMETER},
      {"other code page", [] { return MultiByteToWideChar(1252, 0, "a", 1, wout, 8); }, ERROR_INVALID_PARAMETER},
      {"unknown flag", [] { return MultiByteToWideChar(CP_UTF8, 0x1, "a", 1, wout, 8); }, ERROR_INVALID_FLAGS},
      {"default character with UTF-8",
       [] { return WideCharToMultiByte(CP_UTF8, 0, L"a", 1, out, 8, "?", nullptr); }, ERROR_INVALID_PARAMETER},
      {"used-default flag with UTF-8",
       [] {
         BOOL used = FALSE;
         return WideCharToMultiByte(CP_UTF8, 0, L"a", 1, out, 8, nullptr, &used);
       },
       ERROR_INVALID_PARAMETER},
      {"negative output size", [] { return WideCharToMultiByte(CP_UTF8, 0, L"a", 1, out, -1, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
  };
  for (const BadCall& bad : calls) {
    // Cleared on each pass, or the error left by the previous row could satisfy this one.
    SetLastError(0);
    EXPECT_EQ(bad.call(), 0) << bad.name;
    EXPECT_EQ(GetLastError(), bad.error) << bad.name;
  }
}

}  // namespace
