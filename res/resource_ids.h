// Resource numbers shared by the code and the resource script.
#pragma once

#define IDI_TRAY_ICON 107

// String table entries the code asks for by name.
#define IDS_MENU_PAUSE 100
#define IDS_MENU_CONTINUE 101
#define IDS_MENU_EXIT 102
#define IDS_STATE_BASE 103  // the text of state s is IDS_STATE_BASE + s
#define IDS_INSTALLER_TITLE 130
#define IDS_ONE_CLICK_QUESTION 131
#define IDS_INSTALL_NOW_QUESTION 132
