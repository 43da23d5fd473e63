/*
 * Times one plain curl download on the client's host and accepts it only when curl exits with 0
 * and the file's SHA-256 matches; -f makes an HTTP error status a failing exit.
 */
#include "curl_run.h"

#include "swarm/metainfo_maker.h"

CurlRun RunCurl(const bench::Host& client, const std::string& url, const std::string& sha256,
                const std::filesystem::path& folder, std::chrono::seconds timeout) {
  const std::filesystem::path out = folder / "curl.out";
  CurlRun run;
  run.usage = RunMeasured(client.Run({BENCH_CURL, "-s", "-f", "-o", out.string(), url}), timeout);
  run.ok = run.usage.exitStatus == 0 && swarm::Sha256OfFile(out) == sha256;
  std::filesystem::remove(out);
  return run;
}
