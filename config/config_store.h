// The process-wide settings: a map from a lower-case key to a typed value,
// filled with compiled-in and derived defaults before the entry point runs.
#pragma once

#include <cstdint>
#include <map>
#include <string>

enum ConfigType : int32_t {
  CONFIG_TYPE_INT = 0,
  CONFIG_TYPE_STRING = 1,
};

// Both value fields always exist; a setter changes only the tag and its own field.
struct ConfigValue {
  int32_t type = CONFIG_TYPE_INT;
  int32_t intValue = 0;
  std::wstring strValue;
};

class CConfigStore {
 public:
  // Every accessor adds an absent key first, as a map subscript does.
  int32_t GetInt(std::string key);
  std::wstring GetString(std::string key);
  void SetInt(std::string key, int32_t value);
  void SetString(std::string key, std::wstring value);

  // The sixteen defaults, in their order of creation (default_settings.cpp).
  void LoadDefaults();

  const std::map<std::string, ConfigValue>& Entries() const { return m_entries; }

 private:
  std::map<std::string, ConfigValue> m_entries;
};

// Defined beside the engine in one translation unit (app/process_globals.cpp),
// so that the store outlives the engine's shutdown at exit.
extern CConfigStore g_ConfigStore;
