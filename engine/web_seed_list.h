// The web seeds the floor holds, one record each, kept in step with the
// torrent's own list. The library changes that list by itself: a redirect
// adds its target as a new web seed, a seed that sent bad data is dropped,
// and a seed removed while its host lookup is in flight stays until the
// lookup ends, so that adding it again meanwhile does nothing. An error
// answer leaves a seed listed but dead (the library never asks it again), so
// the floor takes it off and adds it anew once it may be tried again.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/retry_backoff.h"

struct WebSeed {
  std::string url;
  bool httpSeed = false;  // a BEP 17 HTTP seed rather than a BEP 19 URL seed
  auto operator<=>(const WebSeed&) const = default;
};

struct WebSeedRecord {
  WebSeed seed;
  // Added by the library itself (a redirect's target), not given to the floor.
  bool adopted = false;
  // In the torrent's list, or added to it and not removed since.
  bool inTorrent = false;
  // Added, and not shown in the torrent's list yet: added again at each step until it is.
  bool pending = false;
  // Its last error answer, and until when it keeps the seed away.
  AnswerFault fault = AnswerFault::kTransient;
  uint64_t retryAtMs = 0;
  // Errors in a row, for the back-off; forgotten after a while without one.
  int failures = 0;
  uint64_t lastFailureMs = 0;

  bool KeptAway(uint64_t nowMs) const { return failures > 0 && nowMs < retryAtMs; }
  bool operator==(const WebSeedRecord&) const = default;
};

struct WebSeedList {
  // The given seeds first, the one preferred first (the .torrent's own
  // before the setting's), then the adopted. Of the given seeds one per
  // server is attached at a time: another path on the same server gives the
  // same bytes at best, and at worst (a path that now serves a newer release)
  // spoils pieces whose failed checks the library blames on every source.
  std::vector<WebSeedRecord> records;
  bool operator==(const WebSeedList&) const = default;
};

struct WebSeedChanges {
  std::vector<WebSeed> add;     // to add to the torrent
  std::vector<WebSeed> remove;  // to remove from the torrent
  bool operator==(const WebSeedChanges&) const = default;
};

// Appends a seed given to the floor, unless it holds it already; one that is
// in the torrent's list now counts as added.
void GiveWebSeed(WebSeedList& list, const WebSeed& seed, bool listedNow);

// One step from `listed` (the torrent's list as it is now) to the decision
// `attach`. A seed that was in the list and is gone, not pending, was dropped
// by the library and is let go; a listed seed the floor does not hold is
// adopted. Attached, the list holds per server the given seed already there
// and not kept away, else its first not gone (404, 410) for now, unless that
// one is busy (an error that passes, which never yields to another path);
// and every adopted seed not kept away. Away, none. The changes bring the
// torrent's list there.
WebSeedChanges StepWebSeedList(WebSeedList& list, const std::set<WebSeed>& listed, bool attach, uint64_t nowMs);

// An error answer of the seed the library knows as libraryUrl (a given
// address ending in '/' with the file's name appended): it is kept away for
// the server's Retry-After, or without one a jittered back-off that grows
// with its errors in a row. False when no record has that address.
bool MarkWebSeedFailure(WebSeedList& list, std::string_view libraryUrl, AnswerFault fault,
                        std::optional<uint64_t> retryAfterMs, uint64_t nowMs, double draw);

// The back-off of a web seed's errors: from 2 s up to a minute.
inline constexpr RetryBackoff kWebSeedBackoff{2000, 60000, 300000};
