// LoadStringW, LoadImageW and LoadCursorW on the program's resource table.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"

namespace {

// Checks the resource calls against the program's own table: strings by id, the tray icon and the
// arrow cursor. The string tests cover truncation, absent ids and the zero-size call that returns
// a pointer in place of a copy. The image tests settle which requests give a handle and that a
// repeated request gives the same one.
TEST(LoadStringTest, CopiesAtMostOneLessThanTheBufferAndCountsWhatItCopied) {
  struct Case {
    UINT id;
    int bufferMax;
    std::wstring expectedText;
  };
  const Case cases[] = {
      {100, 512, L"暂停"},
      {102, 3, L"退出"},  // exactly fits with its NUL
      {100, 2, L"暂"},    // truncated
      {100, 1, L""},      // room for the NUL only
      {103, 512, L"准备安装……"},
      {131, 512, L"尊敬的用户：\n    感谢您选择了Tessaral杀毒软件QZ系列产品，您是否采用一键式安装?"},
  };
  for (const Case& c : cases) {
    // The buffer is 16 characters longer than the call is told, filled with # so that an overrun
    // shows.
    std::wstring buffer(16 + static_cast<size_t>(c.bufferMax), L'#');
    // The count leaves out the NUL: size 3 returns 2 for the second case, size 2 returns 1 for the
    // third.
    EXPECT_EQ(LoadStringW(nullptr, c.id, buffer.data(), c.bufferMax), static_cast<int>(c.expectedText.size())) << c.id << "/" << c.bufferMax;
    // Reading up to the first NUL also catches a missing terminator, as the # filling would then
    // join the text.
    EXPECT_EQ(std::wstring(buffer.c_str()), c.expectedText) << c.id << "/" << c.bufferMax;
    EXPECT_EQ(buffer[static_cast<size_t>(c.bufferMax)], L'#') << "nothing written past the buffer";
  }
}

TEST(LoadStringTest, AnAbsentIdGivesZero) {
  for (const UINT id : {0u, 99u, 115u, 129u, 133u, 65535u}) {
    WCHAR buffer[512] = {};
    EXPECT_EQ(LoadStringW(nullptr, id, buffer, 512), 0) << id;
    EXPECT_EQ(buffer[0], L'\0');
  }
}

TEST(LoadStringTest, ZeroBufferSizeHandsOutTheResourceItself) {
  const wchar_t* text = nullptr;
  // With size 0 the buffer argument is the address of a pointer to be filled in. The length comes
  // from the result, 15, so the text need not end in a NUL.
  EXPECT_EQ(LoadStringW(nullptr, 109, reinterpret_cast<LPWSTR>(&text), 0), 15);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::wstring(text, 15), L"网络安全，选择Tessaral");
}

TEST(LoadImageTest, TheTrayIconLoadsAsOneStableHandle) {
  const HANDLE first = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(107), IMAGE_ICON, 32, 32, LR_SHARED);
  const HANDLE second = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(107), IMAGE_ICON, 32, 32, LR_SHARED);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  // An absent id, a wrong image type and a file name each give null.
  EXPECT_EQ(LoadImageW(nullptr, MAKEINTRESOURCEW(108), IMAGE_ICON, 32, 32, LR_SHARED), nullptr);
  EXPECT_EQ(LoadImageW(nullptr, MAKEINTRESOURCEW(107), IMAGE_BITMAP, 32, 32, LR_SHARED), nullptr);
  EXPECT_EQ(LoadImageW(nullptr, L"icon.ico", IMAGE_ICON, 32, 32, 0), nullptr);
}

TEST(LoadCursorTest, TheArrowIsOneStableHandle) {
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  EXPECT_NE(arrow, nullptr);
  EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), arrow);
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(32513)), nullptr);
}

}  // namespace
