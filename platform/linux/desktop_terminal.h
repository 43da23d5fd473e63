// The interactive terminal desktop, for a person running the program in a
// terminal. One status line shows the icon's tooltip; a balloon is a notice
// that ends by itself after kBalloonSeconds (NIN_BALLOONTIMEOUT) or on Enter
// (NIN_BALLOONUSERCLICK). Keys: Enter or space clicks the icon (left button),
// or the balloon while one shows; in a menu 1-9 choose and Esc or q dismiss;
// a message box takes the first letter of a button (y/n). Ctrl-C sends the
// icon's window WM_CLOSE; a second Ctrl-C ends the program at once.
// Elevation is asked here, then obtained through pkexec unless already root.
#pragma once

#include <memory>

#include "platform/linux/desktop.h"

namespace layer {

inline constexpr int kBalloonSeconds = 5;

// Needs a terminal on standard input and output.
std::unique_ptr<Desktop> MakeTerminalDesktop();

}  // namespace layer
