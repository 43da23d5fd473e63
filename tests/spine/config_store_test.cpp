/*
 * Pins down what callers of CConfigStore can observe: a text and a number kept side by side under
 * each key, a tag that follows the last setter, reads that insert missing keys, and the defaults.
 * All but the last test build a store of their own and share nothing. The last reads the
 * process-wide g_ConfigStore and relies on the test program being named config_test.
 */
#include "config/config_store.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The tag says which setter ran last, not which field is filled. After the text and then 7 the tag
// is integer and the text is still there; writing "other" turns the tag back and leaves the 7.
TEST(ConfigStore, SetterChangesOnlyTheTagAndItsOwnField) {
  CConfigStore store;
  store.SetString("key", L"text");
  store.SetInt("key", 7);
  EXPECT_EQ(store.Entries().at("key").type, CONFIG_TYPE_INT);
  EXPECT_EQ(store.GetString("key"), L"text");
  EXPECT_EQ(store.GetInt("key"), 7);

  store.SetString("key", L"other");
  EXPECT_EQ(store.Entries().at("key").type, CONFIG_TYPE_STRING);
  EXPECT_EQ(store.GetInt("key"), 7);
}

// Reading is not free of side effects: each missing key becomes an entry, so code that counts or
// walks Entries() must allow for earlier reads.
TEST(ConfigStore, ReadingAnAbsentKeyAddsItEmpty) {
  CConfigStore store;
  EXPECT_EQ(store.GetString("absent"), L"");
  EXPECT_EQ(store.GetInt("absent_int"), 0);
  EXPECT_EQ(store.Entries().count("absent"), 1u);
  EXPECT_EQ(store.Entries().count("absent_int"), 1u);
}

TEST(ConfigStore, ReadsReturnCopies) {
  CConfigStore store;
  store.SetString("key", L"value");
  store.SetInt("number", 7);
  // Held across later writes: a read that handed out the entry itself would
  // change with them.
  const std::wstring& text = store.GetString("key");
  // Binding a returned temporary to a const reference extends its life to the end of the test, so
  // both names stay valid after the writes.
  const int32_t& number = store.GetInt("number");
  store.SetString("key", L"changed");
  store.SetInt("number", 8);
  EXPECT_EQ(text, L"value");
  EXPECT_EQ(number, 7);
  // And a changed copy leaves the entry as it is.
  std::wstring copy = store.GetString("key");
  copy += L" again";
  EXPECT_EQ(store.GetString("key"), L"changed");
}

TEST(ConfigStore, DefaultsHoldTheSixteenKeysWithTheirTypesAndFixedValues) {
  CConfigStore store;
  store.LoadDefaults();
  struct IntDefault {
    const char* key;
    int value;
  };
  const std::vector<IntDefault> ints = {{"min_port", 10000}, {"max_port", 15000},     {"max_up", 0},
                                        {"max_down", 0},     {"max_connections", 200}, {"max_uploads", 0},
                                        {"interval", 10},    {"install_mode", 1}};
  for (const auto& [key, value] : ints) {
    SCOPED_TRACE(key);
    // This has to come before the getters: at() throws for a missing key, while GetInt would add
    // the key and hide that the default was absent.
    EXPECT_EQ(store.Entries().at(key).type, CONFIG_TYPE_INT);
    EXPECT_EQ(store.GetInt(key), value);
    EXPECT_EQ(store.GetString(key), L"") << "an integer default has no text";
  }
  for (const char* key : {"track_server", "url_seed", "torrent_address", "autorun_name", "autorun_value",
                          "save_path", "exe_suffix", "temp_path"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(store.Entries().at(key).type, CONFIG_TYPE_STRING);
  }
  // Eight integers and eight texts were found above, so a total of 16 rules out further keys. The
  // getters added none, because at() had already found each key they read.
  EXPECT_EQ(store.Entries().size(), 16u);
}

TEST(ConfigStore, ProcessDefaultsDescribeThisProgram) {
  // g_ConfigStore is filled before main: its paths name this test program.
  const std::wstring name = g_ConfigStore.GetString("autorun_name");
  const std::wstring folder = g_ConfigStore.GetString("save_path");
  EXPECT_EQ(name, L"config_test");
  // The folder ends with its separator, so folder and name join into the full path inside the
  // quotes.
  EXPECT_EQ(g_ConfigStore.GetString("autorun_value"), L"\"" + folder + name + L"\" -manual");
  EXPECT_EQ(g_ConfigStore.GetString("exe_suffix"), L"_test");
  EXPECT_FALSE(g_ConfigStore.GetString("temp_path").empty());
  EXPECT_EQ(g_ConfigStore.GetString("temp_path").back(), kPathSeparator);
  // Only the seven characters of the scheme are compared; the host is left open.
  EXPECT_EQ(g_ConfigStore.GetString("track_server").substr(0, 7), L"http://");
}

}  // namespace
