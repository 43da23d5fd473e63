/*
 * Formats numbers as text by dividing by 1000 until the value fits a unit, then printing it with
 * fixed decimals.
 */
#include "engine/format_size.h"

#include <array>
#include <cmath>
#include <locale>
#include <sstream>

std::string FormatFixed(int decimals, double value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.setf(std::ios::fixed, std::ios::floatfield);
  out.precision(decimals);
  out << value;
  return out.str();
}

std::string FormatSize(double value, const char* suffix) {
  static constexpr std::array<const char*, 4> kUnits = {"KB", "MB", "GB", "TB"};
  std::string text;
  for (size_t unit = 0;; ++unit) {
    // Divides before the first test, so KB is the smallest unit: 500 gives "0.50 KB" and 1500000
    // gives "1.50 MB".
    value /= 1000;
    if (std::fabs(value) < 1000) {
      text = FormatFixed(2, value) + " " + kUnits[unit];
      break;
    }
    if (unit + 1 == kUnits.size()) {
      // 1000 TB and above stay in PB, with four decimals and no space.
      text = FormatFixed(4, value / 1000) + "PB";
      break;
    }
  }
  if (suffix) text += suffix;
  return text;
}
