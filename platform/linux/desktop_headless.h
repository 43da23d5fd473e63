// The quiet desktop of a program nobody watches: no terminal and no test.
#pragma once

#include <memory>

#include "platform/linux/desktop.h"

namespace layer {

// The answer nobody gave: No where the box offers it, else Cancel, else its
// last button. Declining is the safe choice when no person can be asked.
int UnattendedAnswer(const MessageBoxRequest& request);

// Shows nothing, never ends a balloon, closes every menu unchosen, answers
// every box with UnattendedAnswer and refuses every elevation.
std::unique_ptr<Desktop> MakeHeadlessDesktop();

}  // namespace layer
