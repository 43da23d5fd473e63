/*
 * Interpolates between ranks of the sorted times, with ranks counted over all members, finished or
 * not.
 */
#include "support/quantile.h"

#include <algorithm>
#include <cmath>

namespace bench {

std::optional<double> Quantile(std::vector<double> completed, size_t total, double q) {
  if (total == 0 || completed.size() > total) return std::nullopt;
  std::sort(completed.begin(), completed.end());
  // Times 1, 2, 4 of 4 members: q 0.5 gives rank 1.5, so 2 + 0.5 * 2 = 3; q 1 gives rank 3, past
  // the known times, so none.
  const double rank = q * static_cast<double>(total - 1);
  const auto lower = static_cast<size_t>(std::floor(rank));
  const auto upper = static_cast<size_t>(std::ceil(rank));
  if (upper >= completed.size()) return std::nullopt;
  return completed[lower] + (rank - static_cast<double>(lower)) * (completed[upper] - completed[lower]);
}

}  // namespace bench
