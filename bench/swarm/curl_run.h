// curl fetching a web seed's file on a client's host: the plain HTTP
// download a client's time is held to, on the same line.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "measured_process.h"
#include "support/bridge_network.h"

struct CurlRun {
  ProcessUsage usage;
  bool ok = false;  // it ended well with the expected bytes
};

// Downloads url on `client` into `folder` (the file is removed afterwards).
CurlRun RunCurl(const bench::Host& client, const std::string& url, const std::string& sha256,
                const std::filesystem::path& folder, std::chrono::seconds timeout);
