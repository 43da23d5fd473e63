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

struct WebSeedList {
  // The seeds the floor was given, the one it prefers first (the .torrent's
  // own before the setting's). Of these, one per server is attached at a
  // time: another path on the same server gives the same bytes at best, and
  // at worst (a path that now serves a newer release) spoils pieces whose
  // failed checks the library blames on every source that took part.
  std::vector<WebSeed> given;
  // Seeds the library added itself (a redirect's target), attached with the rest.
  std::set<WebSeed> adopted;
  // What the torrent's list should hold since the last step.
  std::set<WebSeed> wanted;
  // Added by the floor and not shown in the torrent's list yet.
  std::set<WebSeed> pending;
  bool operator==(const WebSeedList&) const = default;
};

struct WebSeedChanges {
  std::vector<WebSeed> add;     // to add to the torrent
  std::vector<WebSeed> remove;  // to remove from the torrent
  bool operator==(const WebSeedChanges&) const = default;
};

// One step from `listed` (the torrent's list as it is now) to the decision
// `attach`. A seed that should have been listed and was not pending, but is
// not listed, was dropped by the library and is let go; a listed seed the
// floor was not given is adopted. Attached, the list should hold the first
// given seed of each server and every adopted one; away, none. A given seed
// in `failed` (it answered with an error, which the library retries for ever)
// yields to the next of its server; a server whose seeds all failed has its
// first tried again. The changes bring the torrent's list there.
WebSeedChanges StepWebSeedList(WebSeedList& list, const std::set<WebSeed>& listed, bool attach,
                               const std::set<WebSeed>& failed = {});

// The server of a web seed's address: scheme and authority ("http://host:8080").
std::string WebSeedServer(const std::string& url);
