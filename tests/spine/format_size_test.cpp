/*
 * Compares FormatSize and FormatFixed with exact strings: a table covers unit, suffix, sign and
 * zero, single calls the decimals, and the last test swaps the process-wide locale.
 */
#include "engine/format_size.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <vector>

namespace {

struct SizeCase {
  double value;
  const char* suffix;
  const char* text;
};

TEST(FormatSize, PicksTheLargestUnitBelowAThousand) {
  // 999999 is 999.999 KB, still below a thousand, so it keeps KB and only then rounds to 1000.00.
  // PB is the last unit, written with four decimals and no space, so 2.5e18 gives 2500.0000PB.
  const std::vector<SizeCase> cases = {
      {0, nullptr, "0.00 KB"},
      {0, "/s", "0.00 KB/s"},
      {999, nullptr, "1.00 KB"},
      {999999, nullptr, "1000.00 KB"},  // chosen before rounding
      {1000000, nullptr, "1.00 MB"},
      {12345678, nullptr, "12.35 MB"},
      {12345678, "/s", "12.35 MB/s"},
      {200000, "/s", "200.00 KB/s"},
      {1e9, nullptr, "1.00 GB"},
      {1e12, nullptr, "1.00 TB"},
      {1e15, nullptr, "1.0000PB"},
      {2.5e18, nullptr, "2500.0000PB"},
      {-1500, nullptr, "-1.50 KB"},
      {1500, "", "1.50 KB"},
  };
  for (const SizeCase& c : cases) {
    EXPECT_EQ(FormatSize(c.value, c.suffix), c.text) << c.value;
  }
}

TEST(FormatFixed, WritesExactlyTheAskedDecimals) {
  EXPECT_EQ(FormatFixed(2, 3.14159), "3.14");
  EXPECT_EQ(FormatFixed(4, 1), "1.0000");
  EXPECT_EQ(FormatFixed(0, 2.4), "2");
  EXPECT_EQ(FormatFixed(2, -0.5), "-0.50");
  EXPECT_EQ(FormatFixed(2, 1234567.891), "1234567.89");  // no digit grouping
}

// A user whose regional settings write "1.234,5".
struct CommaDecimals : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(FormatFixed, IgnoresTheUsersRegionalSettings) {
  // The locale owns the facet, so nothing deletes it here. The saved locale goes back before the
  // check, so later tests run without the comma.
  const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
  const std::string text = FormatFixed(2, 1234.5);
  std::locale::global(saved);
  EXPECT_EQ(text, "1234.50");
}

}  // namespace
