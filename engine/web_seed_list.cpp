/*
 * Keeps the records of a torrent's web seeds and works out which to add or remove, without
 * touching the torrent itself. StepWebSeedList first brings the records in line with the listed
 * seeds, then picks the wanted ones (Chosen for the given seeds, one per server) and returns the
 * difference. MarkWebSeedFailure sets the time until which a seed is kept away, which the next
 * step's choice reads. The order of the records is the order of preference, so insertions must
 * keep it.
 */
#include "engine/web_seed_list.h"

#include <algorithm>
#include <map>

#include "engine/url_parts.h"

namespace {

// After two minutes without an error a seed's back-off starts over.
constexpr uint64_t kForgetFailuresMs = 2 * kWebSeedBackoff.capMs;

WebSeedRecord* Find(WebSeedList& list, const WebSeed& seed) {
  const auto found = std::find_if(list.records.begin(), list.records.end(),
                                  [&](const WebSeedRecord& record) { return record.seed == seed; });
  // The pointer holds only until a record is added or erased.
  return found == list.records.end() ? nullptr : &*found;
}

// The library's address of a seed given as a folder ("http://host/path/")
// is the folder plus the file's name.
bool NamesSeed(const std::string& given, std::string_view libraryUrl) {
  if (given == libraryUrl) return true;
  if (!given.ends_with('/') || !libraryUrl.starts_with(given)) return false;
  const std::string_view name = libraryUrl.substr(given.size());
  return !name.empty() && name.find('/') == std::string_view::npos;
}

// Per server, the given seed to attach now, if any.
std::set<const WebSeedRecord*> Chosen(const WebSeedList& list, uint64_t nowMs) {
  std::map<std::string, std::vector<const WebSeedRecord*>> servers;
  std::vector<std::string> order;
  for (const WebSeedRecord& record : list.records) {
    if (record.adopted) continue;
    const std::string key = UrlServerKey(record.seed.url);
    if (!servers.contains(key)) order.push_back(key);
    servers[key].push_back(&record);
  }
  std::set<const WebSeedRecord*> chosen;
  for (const std::string& key : order) {
    const std::vector<const WebSeedRecord*>& paths = servers[key];
    // A path that serves keeps serving: no switch back to one preferred
    // before it whose error has expired.
    const auto serving = std::find_if(paths.begin(), paths.end(), [&](const WebSeedRecord* record) {
      return record->inTorrent && !record->KeptAway(nowMs);
    });
    if (serving != paths.end()) {
      chosen.insert(*serving);
      continue;
    }
    // The first path that is not gone decides for its server. With A gone and B busy it is B, and
    // nothing is attached; once A's time has run out it is A again, unless B serves by then.
    const auto first = std::find_if(paths.begin(), paths.end(), [&](const WebSeedRecord* record) {
      return !(record->KeptAway(nowMs) && record->fault == AnswerFault::kGone);
    });
    // A busy path keeps its server waiting: the server asked for time, and
    // another of its paths would only ask it again.
    if (first != paths.end() && !(*first)->KeptAway(nowMs)) chosen.insert(*first);
  }
  return chosen;
}

}  // namespace

void GiveWebSeed(WebSeedList& list, const WebSeed& seed, bool listedNow) {
  if (Find(list, seed)) return;
  WebSeedRecord record;
  record.seed = seed;
  // A seed marked as in the torrent is let go by the next step if the list no longer has it; an
  // unmarked one waits until it is wanted.
  record.inTorrent = listedNow;
  // Before the adopted ones.
  const auto firstAdopted = std::find_if(list.records.begin(), list.records.end(),
                                         [](const WebSeedRecord& r) { return r.adopted; });
  list.records.insert(firstAdopted, std::move(record));
}

WebSeedChanges StepWebSeedList(WebSeedList& list, const std::set<WebSeed>& listed, bool attach, uint64_t nowMs) {
  // Before the listed seeds are matched, while inTorrent still tells the state after the last
  // step. A pending seed is spared, since its add may not have taken effect; a dropped one loses
  // its failure count with its record.
  std::erase_if(list.records, [&](const WebSeedRecord& record) {
    return record.inTorrent && !record.pending && !listed.contains(record.seed);
  });
  for (const WebSeed& seed : listed) {
    if (WebSeedRecord* record = Find(list, seed)) {
      record->inTorrent = true;
      record->pending = false;
    } else {
      list.records.push_back({.seed = seed, .adopted = true, .inTorrent = true});
    }
  }
  // Holds pointers into the records, so it is filled only after the erasing and appending above,
  // which can move them.
  std::set<const WebSeedRecord*> wanted;
  if (attach) {
    wanted = Chosen(list, nowMs);
    for (const WebSeedRecord& record : list.records) {
      if (record.adopted && !record.KeptAway(nowMs)) wanted.insert(&record);
    }
  }
  WebSeedChanges changes;
  for (WebSeedRecord& record : list.records) {
    if (wanted.contains(&record)) {
      // Wanted but not listed covers a pending seed too, which is how its add is repeated.
      if (listed.contains(record.seed)) continue;
      changes.add.push_back(record.seed);
      record.inTorrent = true;
      record.pending = true;
    } else if (record.inTorrent) {
      // If the library still lists the seed at the next step, it is marked as in the torrent again
      // and, if still unwanted, removed once more.
      changes.remove.push_back(record.seed);
      record.inTorrent = false;
      record.pending = false;
    }
  }
  return changes;
}

bool MarkWebSeedFailure(WebSeedList& list, std::string_view libraryUrl, AnswerFault fault,
                        std::optional<uint64_t> retryAfterMs, uint64_t nowMs, double draw) {
  // An exact address wins over a folder that would also match.
  auto found = std::find_if(list.records.begin(), list.records.end(),
                            [&](const WebSeedRecord& record) { return record.seed.url == libraryUrl; });
  if (found == list.records.end()) {
    found = std::find_if(list.records.begin(), list.records.end(),
                         [&](const WebSeedRecord& record) { return NamesSeed(record.seed.url, libraryUrl); });
  }
  if (found == list.records.end()) return false;
  WebSeedRecord& record = *found;
  // Counted from the last error, not from the end of its wait: errors 121 s apart each count as
  // the first, errors 100 s apart add up.
  if (nowMs - record.lastFailureMs > kForgetFailuresMs) record.failures = 0;
  ++record.failures;
  record.lastFailureMs = nowMs;
  record.fault = fault;
  record.retryAtMs = nowMs + RetryDelayMs(kWebSeedBackoff, record.failures, retryAfterMs, draw);
  return true;
}
