// Whether the web seeds sent a crowd pieces it had already: the server's
// ranges of the installer against when each client first had each piece.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "swarm/nginx_site.h"

namespace release_day {

// Per client address, when it first had each piece (Unix seconds).
using PieceTimes = std::map<std::string, std::vector<std::optional<double>>>;

// What the web seeds sent as pieces (the server's ranges of the installer),
// and how much of it went to a client while another client already had that
// piece: a piece a peer could have sent instead.
struct WebSeedPieces {
  int64_t bytes = 0;
  int64_t hadByAnotherBytes = 0;
  int clientsSeen = 0;  // whose piece maps the judgement had
};
WebSeedPieces JudgeWebSeedAnswers(const std::vector<swarm::NginxSite::Answer>& answers, int pieceLength,
                                  const PieceTimes& times);

}  // namespace release_day
