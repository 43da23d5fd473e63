// Resource numbers shared by the code and the resource script.
#pragma once

#define IDI_TRAY_ICON 107
