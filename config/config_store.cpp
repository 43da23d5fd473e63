/*
 * Reads and writes settings without checking the type tag: a getter asked for the other type
 * returns that field's default or the value last set there, and reports no error.
 */
#include "config/config_store.h"

#include <utility>

int32_t CConfigStore::GetInt(std::string key) { return m_entries[std::move(key)].intValue; }

std::wstring CConfigStore::GetString(std::string key) { return m_entries[std::move(key)].strValue; }

void CConfigStore::SetInt(std::string key, int32_t value) {
  ConfigValue& entry = m_entries[std::move(key)];
  entry.type = CONFIG_TYPE_INT;
  entry.intValue = value;
}

void CConfigStore::SetString(std::string key, std::wstring value) {
  ConfigValue& entry = m_entries[std::move(key)];
  entry.type = CONFIG_TYPE_STRING;
  entry.strValue = std::move(value);
}
