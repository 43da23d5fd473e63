// An HTTP/1.1 server of the tests' own, where lighttpd cannot be told what to
// answer: files with Range requests and keep-alive, and answers scripted per
// path: an error status (with Retry-After) for a while or for good, or no
// answer at all. Every request is logged with its time, range and connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace swarm {

class ScriptedHttpServer {
 public:
  using Clock = std::chrono::steady_clock;

  struct Request {
    Clock::time_point at;
    std::string path;
    int status = 0;
    int64_t first = -1;  // the range asked for, -1 without one
    int64_t last = -1;
    // The connection it came on, counted from 1 in the order accepted: a
    // client sends a request on an open connection before it has read the
    // answer to the one before.
    int connection = 0;
    Clock::time_point connectedAt;
  };

  // port 0: a free one.
  explicit ScriptedHttpServer(std::string address, int port = 0);
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  std::string BaseUrl() const;
  // Serves the file at urlPath, Range requests included.
  void Serve(const std::string& urlPath, const std::filesystem::path& file);
  // urlPath answers `status` (with Retry-After when given) for `during` from
  // now, then as before; `during` of zero or less: for good.
  void Answer(const std::string& urlPath, int status, std::optional<int> retryAfterSeconds,
              Clock::duration during = Clock::duration::zero());
  // urlPath answers `status` to its next `count` requests, then as before.
  void AnswerNext(const std::string& urlPath, int count, int status, std::optional<int> retryAfterSeconds);
  // urlPath reads requests and never answers them, for `during` from now.
  void Stall(const std::string& urlPath, Clock::duration during);
  std::vector<Request> Requests() const;
  std::vector<Request> Requests(const std::string& urlPath) const;
  void Stop();

  // The server's state, shared with its threads.
  struct Script {
    int status = 0;  // 0: no answer
    std::optional<int> retryAfterSeconds;
    std::optional<Clock::time_point> until;
    std::optional<int> remaining;  // requests it still answers
  };
  struct Shared;

 private:
  std::string m_address;
  int m_port = 0;
  std::shared_ptr<Shared> m_shared;
  std::thread m_acceptor;
};

}  // namespace swarm
