// Quantiles of a crowd's completion times when some members never completed:
// those count as later than every time measured.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace bench {

// The q-quantile (0 <= q <= 1) of `total` times, of which `completed` are
// known; linear between the two nearest ranks (numpy's default). None when
// it depends on a member that never completed, or there is no member.
std::optional<double> Quantile(std::vector<double> completed, size_t total, double q);

}  // namespace bench
