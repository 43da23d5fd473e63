// Collecting the session's answers to resume-data requests.
#pragma once

#include <chrono>
#include <string>

#include <libtorrent/fwd.hpp>

// The longest wait for any one answer.
inline constexpr std::chrono::seconds kResumeAnswerWait{30};

// Takes alerts off the session's queue until `requested` answers have come or
// a wait of `wait` brings nothing. Each good answer is written to
// <folder>/<torrent name>.tmp; a failed answer only counts; every other alert
// is dropped. Returns how many answers are still missing.
int WriteResumeAnswers(lt::session& session, int requested, const std::string& folder,
                       std::chrono::milliseconds wait = kResumeAnswerWait);
