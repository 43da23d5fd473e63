// Sizes and rates as short texts in decimal units (1 KB = 1000 bytes).
#pragma once

#include <string>

// value in fixed notation with exactly `decimals` digits after the point, in
// the classic locale whatever the user's settings.
std::string FormatFixed(int decimals, double value);
// value in the largest unit from KB to PB that keeps it below 1000, then the
// suffix when there is one ("/s" for rates).
std::string FormatSize(double value, const char* suffix);
