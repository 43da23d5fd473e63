/*
 * Gives each engine test its own folder and settings and records what the engine reports. SetUp
 * points temp_path at the folder and installs the recorder, the test drives the engine through
 * PollUntil or by itself, and TearDown puts the settings back. The recorder guards its lists with
 * one mutex and hands out copies, so a report may arrive while a test reads.
 */
#include "engine_sandbox.h"

#include <thread>
#include <unistd.h>

#include "config/utf8_path.h"

void RecordingNotify::OnTorrentSize(const char* sizeText) {
  std::lock_guard lock(m_mutex);
  m_sizes.emplace_back(sizeText);
}

void RecordingNotify::OnProgress(double percent, const char* doneText, const char* rateText, int secondsLeft) {
  std::lock_guard lock(m_mutex);
  m_reports.push_back({percent, doneText, rateText, secondsLeft});
}

std::vector<std::string> RecordingNotify::Sizes() const {
  std::lock_guard lock(m_mutex);
  return m_sizes;
}

std::vector<ProgressReport> RecordingNotify::Reports() const {
  std::lock_guard lock(m_mutex);
  return m_reports;
}

size_t RecordingNotify::ProgressCount() const {
  std::lock_guard lock(m_mutex);
  size_t count = 0;
  // The rate text tells the two kinds apart: a poll with nothing arriving writes "0.00 KB/s" and
  // still counts.
  for (const ProgressReport& report : m_reports) {
    const bool zero = report.percent == 0.0 && report.doneText == "0 KB" && report.rateText == "0 KB/s" &&
                      report.secondsLeft == 0;
    if (!zero) ++count;
  }
  return count;
}

void EngineSandbox::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterized tests have '/' in their names, which would otherwise nest folders.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  m_folder = std::filesystem::temp_directory_path() / ("inst-engine-" + std::to_string(::getpid())) / name;
  std::filesystem::remove_all(m_folder);
  std::filesystem::create_directories(TempFolder());
  m_savedStore = g_ConfigStore;
  g_ConfigStore.SetString("temp_path", Utf8ToWide(TempFolder().string() + "/"));
  g_pNotifyUI.Set(m_notify);
}

void EngineSandbox::TearDown() {
  g_pNotifyUI.Reset();
  g_ConfigStore = m_savedStore;
  // A failed test keeps its folder; settings and notifier are already restored by then.
  if (HasFailure()) return;
  std::filesystem::remove_all(m_folder);
  std::error_code notEmpty;
  std::filesystem::remove(m_folder.parent_path(), notEmpty);  // the process's folder, once empty
}

void EngineSandbox::SetString(const std::string& key, const std::string& utf8) {
  g_ConfigStore.SetString(key, Utf8ToWide(utf8));
}

bool EngineSandbox::PollUntil(CBTEngine& engine, const std::function<bool()>& condition,
                              std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the deadline, so one that already holds succeeds without a
  // Poll, even with a zero timeout.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    engine.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}
