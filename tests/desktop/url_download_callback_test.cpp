// URLDownloadToCacheFileW with the caller's IBindStatusCallback: the answer
// reaches IHttpNegotiate::OnResponse (the last one, after a redirect), a
// refused answer or E_ABORT from OnProgress ends the download, and the
// callback's references come back as they were given.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32.h"
#include "sandbox.h"
#include "swarm/http_server.h"
#include "swarm/scripted_http_server.h"

namespace {

using namespace std::chrono_literals;

// Downloads a small file from a local server with a callback object that keeps what it is told,
// then checks those records once the call has returned. The fixture points the cache at a sandbox
// directory and publishes the file; Fetch runs the download and copies out the local path. A test
// sets the callback's switches before Fetch, because the values the callback returns steer the
// download from inside, and reads its counters afterwards.
constexpr char kLoopback[] = "127.0.0.1";

class RecordingCallback final : public IBindStatusCallback, public IHttpNegotiate {
 public:
  // With false, QueryInterface answers E_NOINTERFACE for IHttpNegotiate, so a caller that asks for
  // it that way never gets to OnResponse.
  explicit RecordingCallback(bool negotiates) : m_negotiates(negotiates) {}

  struct Answer {
    DWORD status;
    std::string headers;
  };
  std::vector<Answer> answers;
  int starts = 0;
  int stops = 0;
  HRESULT stopResult = S_OK;
  int progress = 0;
  // The default lies above every three-digit HTTP status, so nothing is refused until a test
  // lowers it.
  DWORD refuseFrom = 1000;  // answers with a status from this on are refused
  bool cancel = false;      // OnProgress answers E_ABORT
  ULONG References() const { return m_references; }

  // The two bases are separate subobjects, each with its own IUnknown, so the cast has to name the
  // one whose interface was asked for. IUnknown is answered through IBindStatusCallback each time,
  // which keeps the identity pointer the same. A successful query adds a reference that the caller
  // must release.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IBindStatusCallback)) {
      *object = static_cast<IBindStatusCallback*>(this);
    } else if (m_negotiates && IsEqualIID(riid, IID_IHttpNegotiate)) {
      *object = static_cast<IHttpNegotiate*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  // Does not delete at zero: the tests hold the object as a local variable, and the count is there
  // to be compared with its starting value of 1.
  ULONG STDMETHODCALLTYPE Release() override { return --m_references; }
  HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding*) override {
    ++starts;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnProgress(ULONG, ULONG, ULONG, LPCWSTR) override {
    ++progress;
    return cancel ? E_ABORT : S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT result, LPCWSTR) override {
    ++stops;
    stopResult = result;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD*, BINDINFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnResponse(DWORD status, LPCWSTR headers, LPCWSTR, LPWSTR*) override {
    std::string narrow;
    // Null headers count as empty. The cast keeps only ASCII characters intact.
    for (const WCHAR* c = headers; c && *c; ++c) narrow += static_cast<char>(*c);
    // Recorded before the verdict below, so a refused answer can still be inspected.
    answers.push_back({status, narrow});
    return status >= refuseFrom ? E_ABORT : S_OK;
  }

 private:
  bool m_negotiates;
  ULONG m_references = 1;
};

class UrlDownloadCallbackTest : public ::testing::Test {
 protected:
  // The initialisers of m_cache and m_file call Root(), so m_sandbox has to stay declared ahead of
  // them. The file is written before it is served.
  UrlDownloadCallbackTest() : m_cache("XDG_CACHE_HOME", (m_sandbox.Root() / "cache").string()), m_server(kLoopback) {
    desktop_tests::WriteFile(m_file, "the .torrent's bytes");
    m_server.Serve("/a.torrent", m_file);
  }
  std::wstring Url(const std::string& base, const std::string& path) const {
    const std::string url = base + path;
    return std::wstring(url.begin(), url.end());
  }
  HRESULT Fetch(const std::wstring& url, RecordingCallback& callback, std::wstring* localPath = nullptr) {
    // Zeroed so that a call that writes no path yields an empty string, which the refusal test
    // checks through localPath.
    WCHAR path[MAX_PATH] = {};
    const HRESULT result = URLDownloadToCacheFileW(nullptr, url.c_str(), path, MAX_PATH, 0, &callback);
    if (localPath) *localPath = path;
    return result;
  }

  desktop_tests::Sandbox m_sandbox;
  desktop_tests::ScopedEnvironment m_cache;
  std::filesystem::path m_file = m_sandbox.Root() / "a.torrent";
  swarm::ScriptedHttpServer m_server;
};

TEST_F(UrlDownloadCallbackTest, TheLastAnswerReachesOnResponseAndTheCallbackIsReleased) {
  // A front that sends the client on to the server that has the file.
  swarm::HttpServer front(m_sandbox.Root() / "front", kLoopback, swarm::FreePort(kLoopback), 0, 0,
                          {{"/moved.torrent", m_server.BaseUrl() + "/a.torrent"}});
  RecordingCallback callback(true);
  std::wstring local;
  ASSERT_EQ(Fetch(Url(front.BaseUrl(), "/moved.torrent"), callback, &local), S_OK);
  EXPECT_EQ(desktop_tests::ReadFile(std::filesystem::path(std::string(local.begin(), local.end()))),
            "the .torrent's bytes");
  // Fatal on a mismatch, because the lines below index the first answer.
  ASSERT_EQ(callback.answers.size(), 1u) << "the redirect is the layer's to follow";
  EXPECT_EQ(callback.answers[0].status, 200u);
  EXPECT_TRUE(callback.answers[0].headers.starts_with("HTTP/1.1 200")) << callback.answers[0].headers;
  EXPECT_EQ(callback.starts, 1);
  EXPECT_EQ(callback.stops, 1);
  EXPECT_EQ(callback.stopResult, S_OK);
  // Back at the initial 1: each reference taken during the download was released.
  EXPECT_EQ(callback.References(), 1u);
}

TEST_F(UrlDownloadCallbackTest, ARefusedAnswerEndsTheDownloadWithNothingCached) {
  m_server.Answer("/a.torrent", 503, 7);
  RecordingCallback callback(true);
  // 503 is at least 400, so OnResponse returns E_ABORT, and that code is expected both from the
  // call and in OnStopBinding.
  callback.refuseFrom = 400;
  std::wstring local;
  EXPECT_EQ(Fetch(Url(m_server.BaseUrl(), "/a.torrent"), callback, &local), E_ABORT);
  EXPECT_TRUE(local.empty());
  ASSERT_EQ(callback.answers.size(), 1u);
  EXPECT_EQ(callback.answers[0].status, 503u);
  EXPECT_NE(callback.answers[0].headers.find("Retry-After: 7\r\n"), std::string::npos) << callback.answers[0].headers;
  EXPECT_EQ(callback.stopResult, E_ABORT);
  EXPECT_EQ(callback.References(), 1u);
}

TEST_F(UrlDownloadCallbackTest, WithoutIHttpNegotiateTheStatusDecidesAlone) {
  m_server.Answer("/a.torrent", 503, 7);
  RecordingCallback callback(false);
  // The same 503 as in the refusal test, but with no OnResponse to return E_ABORT the result is
  // the general download failure.
  EXPECT_EQ(Fetch(Url(m_server.BaseUrl(), "/a.torrent"), callback), INET_E_DOWNLOAD_FAILURE);
  EXPECT_TRUE(callback.answers.empty());
  EXPECT_EQ(callback.stops, 1);
  EXPECT_EQ(callback.References(), 1u);
}

TEST_F(UrlDownloadCallbackTest, AbortFromOnProgressEndsADownloadTheServerHolds) {
  // The stall outlasts the 30-second limit below, so a return within that limit cannot come from
  // the server answering at last.
  m_server.Stall("/a.torrent", 60s);
  RecordingCallback callback(true);
  callback.cancel = true;
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(Fetch(Url(m_server.BaseUrl(), "/a.torrent"), callback), E_ABORT);
  // The fetch's own time-out is two minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
  EXPECT_GE(callback.progress, 1);
  EXPECT_EQ(callback.References(), 1u);
}

}  // namespace
