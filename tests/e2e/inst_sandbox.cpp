/*
 * Creates a throwaway folder tree, copies the program into it and starts that copy with an
 * environment pointing at the tree. The paths derive from m_root, m_programFolder and
 * m_tempFolder, so Relocate has to run before Start hands them to a process. The caller owns the
 * InstProcess that Start returns and should end it before the sandbox's destructor deletes the
 * tree.
 */
#include "inst_sandbox.h"

#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

#include "installer_script.h"

extern char** environ;

namespace e2e {

namespace {

// An entry without an equals sign is returned whole, because find then gives npos.
std::string VariableName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

InstSandbox::InstSandbox() : InstSandbox(INST_E2E_PROGRAM) {}

InstSandbox::InstSandbox(const std::filesystem::path& program) {
  std::string folder = (std::filesystem::temp_directory_path() / "inst-e2e-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so folder holds the real path from here on.
  if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("no sandbox folder");
  m_root = folder;
  m_programFolder = m_root / "Program Files";
  m_tempFolder = m_root / "tmp";
  for (const char* sub : {"home", "cache", "tmp", "objects"}) std::filesystem::create_directories(m_root / sub);
  // The Run key exists: the program opens it, never creates it.
  std::filesystem::create_directories(AutostartFolder());
  std::filesystem::create_directories(ProgramFolder());
  std::filesystem::copy_file(program, Executable());
}

void InstSandbox::Relocate(const std::filesystem::path& programFolder, const std::filesystem::path& tempFolder) {
  // Executable() is computed from m_programFolder, so the old path must be taken before that field
  // changes.
  const std::filesystem::path oldExecutable = Executable();
  m_programFolder = m_root / programFolder;
  m_tempFolder = m_root / tempFolder;
  std::filesystem::create_directories(m_programFolder);
  std::filesystem::create_directories(m_tempFolder);
  std::filesystem::rename(oldExecutable, Executable());
}

InstSandbox::~InstSandbox() {
  // With an error code remove_all does not throw on a failed deletion; an exception leaving a
  // destructor would end the test binary.
  std::error_code ignored;
  std::filesystem::remove_all(m_root, ignored);
}

std::vector<std::string> InstSandbox::Environment(const std::string& desktopEntry,
                                                  const std::map<std::string, std::string>& extra) const {
  std::map<std::string, std::string> own = {
      {"HOME", (m_root / "home").string()},
      {"XDG_CONFIG_HOME", (m_root / "config").string()},
      {"XDG_CACHE_HOME", (m_root / "cache").string()},
      {"TMPDIR", TempFolder().string()},
      {"INST_LAYER_OBJECTS_DIR", (m_root / "objects").string()},
      {kRecordVariable, InstallerRecord().string()},
  };
  // Entries in extra override the sandbox's own values.
  for (const auto& [name, value] : extra) own[name] = value;
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    // Inherited entries that own replaces are dropped, since a second HOME would leave it to the
    // reader which one counts.
    const std::string name = VariableName(*entry);
    // The layer's own variables come from this test only.
    if (own.count(name) != 0 || name.starts_with("WIN32_LAYER_")) continue;
    entries.emplace_back(*entry);
  }
  for (const auto& [name, value] : own) entries.push_back(name + "=" + value);
  if (!desktopEntry.empty()) entries.push_back(desktopEntry);
  return entries;
}

InstProcess InstSandbox::Start(const std::string& desktopEntry, const std::map<std::string, std::string>& extra,
                               const std::vector<std::string>& arguments) const {
  return InstProcess(Executable(), arguments, Environment(desktopEntry, extra), Log());
}

}  // namespace e2e
