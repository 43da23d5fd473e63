// The numbered states of the download and the installation. The text of a
// state is string 103 plus its value.
#pragma once

enum EngineState : int {
  STATE_PREPARING = 0,
  STATE_STARTED = 1,
  STATE_DOWNLOADING = 2,
  STATE_DOWNLOADED = 3,
  STATE_INSTALLING = 4,
  STATE_INSTALLED = 5,
  STATE_SEEDING = 6,
  STATE_INSTALL_ERROR = 7,
  STATE_INIT_FAILED = 8,
  STATE_RESOURCE_FAILED = 9,
  STATE_DOWNLOAD_FAILED = 10,
  STATE_LAUNCH_FAILED = 11,
};

// States 2 to 6 are the ones in which the progress poll runs, and 10: a
// download that cannot progress is still watched, and goes on when bytes come.
constexpr bool IsPollingState(int state) {
  return (state >= STATE_DOWNLOADING && state <= STATE_SEEDING) || state == STATE_DOWNLOAD_FAILED;
}
// States from 7 up are failures: the tray offers only its exit item.
constexpr bool IsFailureState(int state) { return state >= STATE_INSTALL_ERROR; }
