/*
 * Splits each partial answer of the web server at the piece borders and adds up its bytes, and
 * apart from that the bytes of pieces another client had before the answer began.
 */
#include "release_day/web_seed_pieces.h"

#include <algorithm>

namespace release_day {

WebSeedPieces JudgeWebSeedAnswers(const std::vector<swarm::NginxSite::Answer>& answers, int pieceLength,
                                  const PieceTimes& times) {
  WebSeedPieces judged;
  judged.clientsSeen = static_cast<int>(times.size());
  for (const swarm::NginxSite::Answer& answer : answers) {
    // Ranges of the installer, on any of its paths.
    if (answer.status != 206 || answer.first < 0) continue;
    const int64_t end = answer.first + answer.bodyBytes;  // what was sent, not all that was asked
    // With pieces of 100 bytes, an answer of 100 bytes from offset 250 counts 50 for piece 2 and
    // 50 for piece 3.
    for (int64_t at = answer.first; at < end;) {
      const int piece = static_cast<int>(at / pieceLength);
      const int64_t next = std::min<int64_t>(end, int64_t{piece + 1} * pieceLength);
      const int64_t bytes = next - at;
      judged.bytes += bytes;
      // The receiver's own copy does not count, nor does a piece first had at or after the
      // answer's start; a piece past the end of a client's list counts as not had.
      const bool hadByAnother = std::any_of(times.begin(), times.end(), [&](const auto& client) {
        const auto& [address, had] = client;
        return address != answer.client && static_cast<size_t>(piece) < had.size() && had[static_cast<size_t>(piece)] &&
               *had[static_cast<size_t>(piece)] < answer.beganAt;
      });
      if (hadByAnother) judged.hadByAnotherBytes += bytes;
      at = next;
    }
  }
  return judged;
}

}  // namespace release_day
