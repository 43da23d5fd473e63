// A private folder per test, and an environment variable pointed into it for
// the test's duration.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace desktop_tests {

// Gives a test a temporary folder that goes with its object, an environment variable that returns
// to its former state, and helpers to read and write whole files. Declare the Sandbox before the
// ScopedEnvironment that points into it, since destruction runs in reverse.
class Sandbox {
 public:
  Sandbox() {
    std::string folder = (std::filesystem::temp_directory_path() / "layer-test-XXXXXX").string();
    if (mkdtemp(folder.data()) != nullptr) m_root = folder;
  }
  ~Sandbox() {
    // The overload with an error code does not throw on a failed removal, as suits a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  const std::filesystem::path& Root() const { return m_root; }

 private:
  std::filesystem::path m_root;
};

class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : m_name(name) {
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) m_old = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (m_old) {
      setenv(m_name, m_old->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }

 private:
  // Just the pointer is kept, so the name must outlive the object, as a literal does.
  const char* m_name;
  std::optional<std::string> m_old;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  // A missing file reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace desktop_tests
