// One engine test's world: a sandbox folder as the temporary folder, the
// settings store restored afterwards, and a notification object that records
// what the engine reports.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_store.h"
#include "engine/bt_engine.h"
#include "engine/bt_notify.h"

struct ProgressReport {
  double percent;
  std::string doneText;
  std::string rateText;
  int secondsLeft;
};

class RecordingNotify final : public IBTNotifyUI {
 public:
  void OnTorrentSize(const char* sizeText) override;
  void OnProgress(double percent, const char* doneText, const char* rateText, int secondsLeft) override;
  std::vector<std::string> Sizes() const;
  std::vector<ProgressReport> Reports() const;
  // Reports other than the zero report of a state change.
  size_t ProgressCount() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_sizes;
  std::vector<ProgressReport> m_reports;
};

class EngineSandbox : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // temp_path of the store: the sandbox's download folder, with its trailing separator.
  std::filesystem::path TempFolder() const { return m_folder / "temp"; }
  const std::filesystem::path& Folder() const { return m_folder; }
  static void SetString(const std::string& key, const std::string& utf8);
  // Calls Poll every 100 ms until the condition holds; false after the timeout.
  static bool PollUntil(CBTEngine& engine, const std::function<bool()>& condition,
                        std::chrono::milliseconds timeout);

  std::shared_ptr<RecordingNotify> m_notify = std::make_shared<RecordingNotify>();

 private:
  std::filesystem::path m_folder;
  CConfigStore m_savedStore;
};
