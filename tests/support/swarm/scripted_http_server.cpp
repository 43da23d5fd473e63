/*
 * A blocking HTTP/1.1 server in which one thread accepts connections and each connection gets a
 * thread of its own. A request is read in ServeConnection and answered by Respond, which prefers a
 * live script for the path, then a registered file, then 404. The public methods only edit or copy
 * the tables in Shared, under the same mutex the threads take, so answers can be changed while
 * clients are connected. Stop ends it: it sets the flag, wakes the blocked threads and joins them,
 * the acceptor first.
 */
#include "swarm/scripted_http_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <list>
#include <stdexcept>
#include <variant>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "swarm/child_process.h"

namespace swarm {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// Each thread holds a shared_ptr to this, not to the server object. The mutex guards everything
// from the stopping flag down. Sockets and threads stay listed after their connection has ended,
// so that Stop can shut down and join them all.
struct ScriptedHttpServer::Shared {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  mutable std::mutex mutex;
  std::condition_variable stopped;
  bool stopping = false;
  std::map<std::string, std::filesystem::path> files;
  std::map<std::string, Script> scripts;
  std::vector<Request> log;
  int accepted = 0;
  std::list<std::shared_ptr<tcp::socket>> sockets;
  std::list<std::thread> connections;
};

namespace {

// "bytes=a-b" or "bytes=a-" within size; nothing otherwise.
std::optional<std::pair<int64_t, int64_t>> ParseRange(std::string_view value, int64_t size) {
  if (!value.starts_with("bytes=")) return std::nullopt;
  value.remove_prefix(6);
  const size_t dash = value.find('-');
  // A suffix range such as "bytes=-500" has its dash at 0 and is refused.
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  try {
    const int64_t first = std::stoll(std::string(value.substr(0, dash)));
    const int64_t last = dash + 1 == value.size() ? size - 1 : std::stoll(std::string(value.substr(dash + 1)));
    if (first < 0 || first >= size || last < first) return std::nullopt;
    // An end past the file is cut to its last byte: "bytes=10-999" of 50 bytes gives 10 to 49.
    return std::make_pair(first, std::min(last, size - 1));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The answer to one request, logged; nothing when the script holds it
// unanswered until the time returned.
std::variant<http::response<http::string_body>, ScriptedHttpServer::Clock::time_point> Respond(
    ScriptedHttpServer::Shared& shared, const http::request<http::empty_body>& request,
    const ScriptedHttpServer::Request& connection) {
  using Clock = ScriptedHttpServer::Clock;
  // Scripts and files are looked up without the query: "/a?x=1" finds "/a".
  const std::string path(request.target().substr(0, request.target().find('?')));
  ScriptedHttpServer::Request entry = connection;
  entry.at = Clock::now();
  entry.path = path;
  // Held until the return, file reading included, so two connections can't both take a script's
  // last count.
  std::lock_guard lock(shared.mutex);
  std::optional<ScriptedHttpServer::Script> script;
  if (const auto found = shared.scripts.find(path); found != shared.scripts.end()) {
    ScriptedHttpServer::Script& scripted = found->second;
    const bool timeLeft = !scripted.until || Clock::now() < *scripted.until;
    const bool countLeft = !scripted.remaining || *scripted.remaining > 0;
    // A script that has run out stays in the map but is passed over, and the path falls back to
    // its file or 404.
    if (timeLeft && countLeft) {
      script = scripted;
      // Counts down the stored script, not the copy just taken: with a count of 2, the third
      // request no longer gets it.
      if (scripted.remaining) --*scripted.remaining;
    }
  }
  // Logged with status 0, since no answer goes out. Stall always sets the end time that is
  // returned here.
  if (script && script->status == 0) {
    shared.log.push_back(entry);
    return *script->until;
  }
  http::response<http::string_body> response;
  response.version(11);
  response.keep_alive(request.keep_alive());
  if (script) {
    response.result(script->status);
    if (script->retryAfterSeconds) response.set(http::field::retry_after, std::to_string(*script->retryAfterSeconds));
  } else if (const auto file = shared.files.find(path); file == shared.files.end()) {
    response.result(http::status::not_found);
  } else {
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(file->second));
    int64_t first = 0;
    int64_t last = size - 1;
    response.result(http::status::ok);
    if (const auto header = request.find(http::field::range); header != request.end()) {
      const auto range = ParseRange(std::string_view(header->value().data(), header->value().size()), size);
      if (range) {
        std::tie(first, last) = *range;
        entry.first = first;
        entry.last = last;
        response.result(http::status::partial_content);
        response.set(http::field::content_range,
                     "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
      } else {
        response.result(http::status::range_not_satisfiable);
        // Makes the length below 0, so a 416 goes out with an empty body.
        last = first - 1;
      }
    }
    // Both ends are inclusive: 100 to 199 is 100 bytes. An empty file has last at -1 and gives 0.
    std::string body(static_cast<size_t>(last - first + 1), '\0');
    std::ifstream in(file->second, std::ios::binary);
    in.seekg(first);
    in.read(body.data(), static_cast<std::streamsize>(body.size()));
    response.body() = std::move(body);
  }
  entry.status = response.result_int();
  // Logged before the answer is sent, so a client that has its answer already finds the request in
  // Requests().
  shared.log.push_back(entry);
  response.prepare_payload();
  return response;
}

void ServeConnection(const std::shared_ptr<ScriptedHttpServer::Shared>& shared,
                     const std::shared_ptr<tcp::socket>& socket, const ScriptedHttpServer::Request& connection) {
  // Kept across requests: a read may already have taken in the start of the next one.
  boost::beast::flat_buffer buffer;
  for (;;) {
    http::request<http::empty_body> request;
    boost::system::error_code error;
    http::read(*socket, buffer, request, error);
    if (error) return;
    auto answer = Respond(*shared, request, connection);
    if (const auto* until = std::get_if<ScriptedHttpServer::Clock::time_point>(&answer)) {
      std::unique_lock lock(shared->mutex);
      // Gives up the mutex while waiting, so other connections go on; Stop ends the wait early.
      shared->stopped.wait_until(lock, *until, [&] { return shared->stopping; });
      return;  // the connection closes unanswered
    }
    auto& response = std::get<http::response<http::string_body>>(answer);
    http::write(*socket, response, error);
    if (error || !response.keep_alive()) return;
  }
}

}  // namespace

// m_port is initialised after m_address, as declared, so FreePort can use the member once the
// parameter has been moved from.
ScriptedHttpServer::ScriptedHttpServer(std::string address, int port)
    : m_address(std::move(address)), m_port(port != 0 ? port : FreePort(m_address)),
      m_shared(std::make_shared<Shared>()) {
  const tcp::endpoint endpoint(asio::ip::make_address(m_address), static_cast<unsigned short>(m_port));
  m_shared->acceptor.open(endpoint.protocol());
  m_shared->acceptor.set_option(asio::socket_base::reuse_address(true));
  m_shared->acceptor.bind(endpoint);
  m_shared->acceptor.listen();
  m_acceptor = std::thread([shared = m_shared] {
    for (;;) {
      auto socket = std::make_shared<tcp::socket>(shared->io);
      boost::system::error_code error;
      shared->acceptor.accept(*socket, error);
      // The flag is checked and the socket listed under one lock: Stop either finds the socket in
      // the list and shuts it down, or the connection is dropped here.
      std::lock_guard lock(shared->mutex);
      if (shared->stopping) return;
      if (error) continue;
      shared->sockets.push_back(socket);
      ScriptedHttpServer::Request connection;
      connection.connection = ++shared->accepted;
      connection.connectedAt = ScriptedHttpServer::Clock::now();
      shared->connections.emplace_back([shared, socket, connection] { ServeConnection(shared, socket, connection); });
    }
  });
  if (!WaitUntil([&] { return CanConnect(m_address, m_port); }, std::chrono::seconds(10))) {
    throw std::runtime_error("the scripted HTTP server did not start on port " + std::to_string(m_port));
  }
}

ScriptedHttpServer::~ScriptedHttpServer() { Stop(); }

// A second call returns at once, so the destructor may follow an explicit Stop.
void ScriptedHttpServer::Stop() {
  {
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->stopping) return;
    m_shared->stopping = true;
    m_shared->stopped.notify_all();
    boost::system::error_code ignored;
    // Closing alone does not wake a thread blocked in accept on Linux.
    ::shutdown(m_shared->acceptor.native_handle(), SHUT_RDWR);
    m_shared->acceptor.close(ignored);
    // Wakes the threads blocked reading from or writing to a client, which would otherwise hold up
    // the joins below.
    for (const auto& socket : m_shared->sockets) socket->shutdown(tcp::socket::shutdown_both, ignored);
  }
  // Joined without the mutex, which the acceptor needs to see the flag. Once it has ended no
  // connection can be added, so the swap below takes them all.
  if (m_acceptor.joinable()) m_acceptor.join();
  std::list<std::thread> connections;
  {
    std::lock_guard lock(m_shared->mutex);
    connections.swap(m_shared->connections);
  }
  // Also without the mutex, as a connection may still need it to finish its request.
  for (std::thread& connection : connections) connection.join();
}

std::string ScriptedHttpServer::BaseUrl() const { return "http://" + m_address + ":" + std::to_string(m_port); }

void ScriptedHttpServer::Serve(const std::string& urlPath, const std::filesystem::path& file) {
  std::lock_guard lock(m_shared->mutex);
  m_shared->files[urlPath] = file;
}

// Replaces any earlier script of the path, which does not come back when this one runs out.
void ScriptedHttpServer::Answer(const std::string& urlPath, int status, std::optional<int> retryAfterSeconds,
                                Clock::duration during) {
  std::lock_guard lock(m_shared->mutex);
  Script script{status, retryAfterSeconds, std::nullopt, std::nullopt};
  if (during > Clock::duration::zero()) script.until = Clock::now() + during;
  m_shared->scripts[urlPath] = script;
}

void ScriptedHttpServer::AnswerNext(const std::string& urlPath, int count, int status,
                                    std::optional<int> retryAfterSeconds) {
  std::lock_guard lock(m_shared->mutex);
  m_shared->scripts[urlPath] = Script{status, retryAfterSeconds, std::nullopt, count};
}

// The time runs from this call, not from the request: with 5 seconds, a request arriving after 3
// is held for 2.
void ScriptedHttpServer::Stall(const std::string& urlPath, Clock::duration during) {
  std::lock_guard lock(m_shared->mutex);
  m_shared->scripts[urlPath] = Script{0, std::nullopt, Clock::now() + during, std::nullopt};
}

std::vector<ScriptedHttpServer::Request> ScriptedHttpServer::Requests() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->log;
}

std::vector<ScriptedHttpServer::Request> ScriptedHttpServer::Requests(const std::string& urlPath) const {
  // Filters a copy; the other overload takes the lock, which must not be held here already.
  std::vector<Request> requests = Requests();
  std::erase_if(requests, [&](const Request& request) { return request.path != urlPath; });
  return requests;
}

}  // namespace swarm
