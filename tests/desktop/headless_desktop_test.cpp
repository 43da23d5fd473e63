// The headless desktop: nobody to ask, so every question gets the safe answer.
#include <gtest/gtest.h>

#include "platform/linux/desktop_headless.h"

namespace {

// Checks what the desktop answers when no user can be asked, for message boxes, menus and
// elevation prompts.
TEST(HeadlessDesktopTest, BoxesGetTheDecliningAnswer) {
  struct Case {
    std::vector<int> buttons;
    int expected;
  };
  // No wins over Cancel when a box has both. A box with OK alone can give nothing else, and Abort,
  // Retry, Ignore yields Ignore.
  const Case cases[] = {
      {{IDYES, IDNO}, IDNO},
      {{IDYES, IDNO, IDCANCEL}, IDNO},
      {{IDOK, IDCANCEL}, IDCANCEL},
      {{IDRETRY, IDCANCEL}, IDCANCEL},
      {{IDOK}, IDOK},
      {{IDABORT, IDRETRY, IDIGNORE}, IDIGNORE},
  };
  const std::unique_ptr<layer::Desktop> desktop = layer::MakeHeadlessDesktop();
  for (const Case& c : cases) {
    layer::MessageBoxRequest request;
    request.buttons = c.buttons;
    EXPECT_EQ(desktop->AskMessageBox(request), c.expected);
  }
}

TEST(HeadlessDesktopTest, MenusCloseUnchosenAndElevationIsRefused) {
  const std::unique_ptr<layer::Desktop> desktop = layer::MakeHeadlessDesktop();
  // An empty optional keeps "nothing chosen" apart from any item's position.
  EXPECT_EQ(desktop->TrackMenu(nullptr, {L"暂停"}), std::nullopt);
  EXPECT_EQ(desktop->AskElevation(L"/tmp/setup.exe", L""), layer::ElevationAnswer::kRefused);
}

}  // namespace
