#include "engine/web_seed_list.h"

#include <algorithm>

WebSeedChanges StepWebSeedList(WebSeedList& list, const std::set<WebSeed>& listed, bool attach,
                               const std::set<WebSeed>& failed) {
  for (const WebSeed& seed : list.wanted) {
    if (listed.contains(seed) || list.pending.contains(seed)) continue;
    std::erase(list.given, seed);
    list.adopted.erase(seed);
  }
  for (const WebSeed& seed : listed) {
    if (std::find(list.given.begin(), list.given.end(), seed) == list.given.end()) list.adopted.insert(seed);
  }
  list.wanted.clear();
  if (attach) {
    std::set<std::string> servers;
    for (const bool failedToo : {false, true}) {
      for (const WebSeed& seed : list.given) {
        if ((failedToo || !failed.contains(seed)) && servers.insert(WebSeedServer(seed.url)).second) {
          list.wanted.insert(seed);
        }
      }
    }
    list.wanted.insert(list.adopted.begin(), list.adopted.end());
  }
  WebSeedChanges changes;
  for (const WebSeed& seed : list.wanted) {
    if (!listed.contains(seed)) changes.add.push_back(seed);
  }
  for (const WebSeed& seed : listed) {
    if (!list.wanted.contains(seed)) changes.remove.push_back(seed);
  }
  return changes;
}

std::string WebSeedServer(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  return url.substr(0, url.find_first_of("/?#", scheme + 3));
}
