// One end-to-end test's world: the real inst copied in as inst_abc.exe in a
// folder with a blank in its name (or one a test chooses), and its own home,
// configuration, cache, temporary and named-object folders.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "inst_process.h"

namespace e2e {

class InstSandbox {
 public:
  InstSandbox();  // with the test build's inst
  explicit InstSandbox(const std::filesystem::path& program);
  ~InstSandbox();
  InstSandbox(const InstSandbox&) = delete;
  InstSandbox& operator=(const InstSandbox&) = delete;

  const std::filesystem::path& Root() const { return m_root; }
  // Where the program lives: the launch copy is made here.
  const std::filesystem::path& ProgramFolder() const { return m_programFolder; }
  std::filesystem::path Executable() const { return ProgramFolder() / "inst_abc.exe"; }
  // TMPDIR: the download, its resume data.
  const std::filesystem::path& TempFolder() const { return m_tempFolder; }
  // Moves the program and the temporary folder to these paths below the
  // sandbox's root (each may be several folders deep), before a start.
  void Relocate(const std::filesystem::path& programFolder, const std::filesystem::path& tempFolder);
  std::filesystem::path AutostartFolder() const { return m_root / "config" / "autostart"; }
  std::filesystem::path AutostartEntry() const { return AutostartFolder() / "inst_abc.exe.desktop"; }
  std::filesystem::path InstallerRecord() const { return m_root / "installer-runs.txt"; }
  std::filesystem::path Log() const { return m_root / "inst.log"; }

  // The program's environment: this process's, with the sandbox's folders,
  // the desktop's socket and the installer's variables.
  std::vector<std::string> Environment(const std::string& desktopEntry,
                                       const std::map<std::string, std::string>& extra) const;
  InstProcess Start(const std::string& desktopEntry, const std::map<std::string, std::string>& extra = {},
                    const std::vector<std::string>& arguments = {}) const;

 private:
  std::filesystem::path m_root;
  std::filesystem::path m_programFolder;
  std::filesystem::path m_tempFolder;
};

}  // namespace e2e
