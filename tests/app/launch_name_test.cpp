#include "installer/launch_name.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct NameCase {
  const wchar_t* name;
  const wchar_t* suffix;
  const wchar_t* launchName;
};

TEST(LaunchName, TheSuffixReplacesTheExtensionOnce) {
  const std::vector<NameCase> cases = {
      {L"VI2011_x86.exe", L"_abc.exe", L"VI2011_x86_abc.exe"},
      {L"VI2011_x86.exe", L"", L"VI2011_x86.exe"},
      {L"setup.tar.exe", L"_v2.exe", L"setup.tar_v2.exe"},  // the last dot only
      {L"setup.ex", L"_v2.exe", L"setup_v2.exe"},           // a short extension goes whole
      {L"setup.installer", L"_v2.exe", L"setuptaller_v2.exe"},  // three characters, no more
      {L"setup", L"_v2.exe", L"setup_v2.exe"},              // no extension: appended
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(SuffixedLaunchName(c.name, c.suffix), c.launchName);
  }
}

}  // namespace
