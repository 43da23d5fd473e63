// A plain HTTP GET for the fixture's own checks (tracker scrape, served files).
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace swarm {

// The body of a 2xx answer, or nothing.
std::optional<std::string> HttpGet(const std::string& url,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace swarm
