// The scriptable desktop: a test in another process plays the user and the
// shell over a Unix socket. The test listens; the layer connects on first use
// and sends "hello" (pid=). Records are those of desktop_protocol.h.
//
// Events, layer to test:
//   tray        message=add|modify|delete accepted=1|0 hwnd= id= flags= callback= icon=
//               tip= (with NIF_TIP) title= info= (with NIF_INFO)
//   menu        item= per choosable item, in order; the menu stays open until answered
//   menu_closed result=chosen|dismissed [index=]
//   messagebox  id= text= caption= type= buttons=yes,no (in the box's order); blocks its thread
//   elevation   id= file= parameters=; blocks ShellExecuteExW until answered
//   reply       command= result=ok|error [why=] [more fields]: one per command
// Commands, test to layer:
//   click       button=left|right: the button's down and up messages to the icon
//   balloon     event=hide|timeout|click: NIN_BALLOONHIDE, _TIMEOUT, _USERCLICK to the icon
//   menu        action=choose index=N | action=dismiss
//   answer      id= button=yes|no|ok|cancel|abort|retry|ignore
//   elevation   id= answer=accept|refuse
//   endsession  [ending=1|0]: WM_QUERYENDSESSION, then WM_ENDSESSION, sent to every
//               top-level window; replied once they have been handled
//   taskbarcreated: the shell forgets its icons and posts "TaskbarCreated" to every
//               top-level window
//   close       WM_CLOSE posted to the icon's window (or the first top-level window)
//   fastforward ms=N: the layer's timers' clock moves on by N milliseconds
// When the test goes away, open menus close unchosen, boxes get the unattended
// answer and elevations are refused, as on the headless desktop.
#pragma once

#include <memory>
#include <string>

#include "platform/linux/desktop.h"

namespace layer {

// Null when nothing listens at socketPath.
std::unique_ptr<Desktop> ConnectScriptDesktop(const std::string& socketPath);

}  // namespace layer
