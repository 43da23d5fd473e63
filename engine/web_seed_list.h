// The web seeds the floor holds, kept in step with the torrent's own list.
// The library changes that list by itself: a redirect adds its target as a
// new web seed, a seed that sent bad data or failed for good is dropped, and
// a seed removed while its host lookup is in flight stays until the lookup
// ends, so that adding it again meanwhile does nothing.
#pragma once

#include <compare>
#include <set>
#include <string>
#include <vector>

struct WebSeed {
  std::string url;
  bool httpSeed = false;  // a BEP 17 HTTP seed rather than a BEP 19 URL seed
  auto operator<=>(const WebSeed&) const = default;
};

struct WebSeedListStep {
  std::set<WebSeed> held;       // the seeds the floor holds from now on
  std::vector<WebSeed> add;     // to add to the torrent
  std::vector<WebSeed> remove;  // to remove from the torrent
};

// One step from `torrent` (the torrent's list as it is now) to the decision
// `attach`. Every seed in the torrent's list is held, whoever added it. A
// held seed missing from the list although the seeds were attached
// (`wasAttached`) and it was not `pending` (added by the floor, not yet shown
// by the library) was dropped by the library and is let go. Then attached,
// every held seed missing from the list is added; away, every held seed in
// the list is removed.
WebSeedListStep StepWebSeedList(const std::set<WebSeed>& held, const std::set<WebSeed>& pending,
                                const std::set<WebSeed>& torrent, bool wasAttached, bool attach);
