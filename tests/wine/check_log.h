// The verdicts of one Wine test program: one line per check on stdout, a
// closing count, and the exit code the runner reads (0: every check passed).
#pragma once

#include <cstdio>
#include <string>

class CheckLog {
 public:
  explicit CheckLog(std::string suite) : m_suite(std::move(suite)) {}

  bool Check(bool passed, const std::string& what, const std::string& detail = {}) {
    ++(passed ? m_passed : m_failed);
    std::printf("%s %s: %s%s%s\n", passed ? "ok" : "FAIL", m_suite.c_str(), what.c_str(),
                passed || detail.empty() ? "" : " -- ", passed ? "" : detail.c_str());
    std::fflush(stdout);
    return passed;
  }
  void Note(const std::string& text) {
    std::printf("   %s: %s\n", m_suite.c_str(), text.c_str());
    std::fflush(stdout);
  }
  int Failed() const { return m_failed; }
  int Finish() const {
    std::printf("%s: %d checks passed, %d failed\n", m_suite.c_str(), m_passed, m_failed);
    std::fflush(stdout);
    return m_failed == 0 && m_passed > 0 ? 0 : 1;
  }

 private:
  std::string m_suite;
  int m_passed = 0;
  int m_failed = 0;
};
