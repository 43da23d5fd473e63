#include "engine/web_seed_list.h"

WebSeedListStep StepWebSeedList(const std::set<WebSeed>& held, const std::set<WebSeed>& pending,
                                const std::set<WebSeed>& torrent, bool wasAttached, bool attach) {
  WebSeedListStep step;
  step.held = held;
  step.held.insert(torrent.begin(), torrent.end());
  for (auto seed = step.held.begin(); seed != step.held.end();) {
    const bool listed = torrent.contains(*seed);
    if (!listed && wasAttached && !pending.contains(*seed)) {
      seed = step.held.erase(seed);
      continue;
    }
    if (attach && !listed) step.add.push_back(*seed);
    if (!attach && listed) step.remove.push_back(*seed);
    ++seed;
  }
  return step;
}
