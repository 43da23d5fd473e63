// The download engine: one process-wide record whose state is the spine of the
// run, and the operations on its BitTorrent session.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <libtorrent/fwd.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "engine/download_stall.h"
#include "engine/engine_state.h"
#include "engine/web_seed_floor.h"
#include "platform/win32.h"

class IBTNotifyUI;

class CBTEngine {
 public:
  // Out of line: the session type is complete only where the engine is built.
  CBTEngine();
  // Shuts the engine down at process exit: saves resume data of an unfinished download.
  ~CBTEngine();
  CBTEngine(const CBTEngine&) = delete;
  CBTEngine& operator=(const CBTEngine&) = delete;

  // Stores the state atomically, then reports zero progress so the window looks at it.
  void SetState(EngineState state);
  // SetState in its two steps, for a thread that may take no lock across the
  // report (its send waits for the window's thread): the exchange, which
  // returns the notification object of that moment, then the report to it.
  std::shared_ptr<IBTNotifyUI> StoreState(EngineState state);
  static void ReportState(const std::shared_ptr<IBTNotifyUI>& ui);
  // A plain load of the state.
  EngineState State() const { return static_cast<EngineState>(m_state); }

  // Session start-up and control.
  void Init();
  bool IsPaused() const;
  void Pause();
  void Resume();

  // Admission of the run's torrent with its resume data. The metainfo is
  // parsed from the bytes given: the window hands over the very bytes whose
  // signature it checked.
  bool AddTorrent(std::span<const char> metainfoBytes);
  // The same for a .torrent file, read once.
  bool AddTorrent(const std::wstring& torrentPath);
  bool LoadResumeData(const lt::torrent_info& metainfo, std::vector<char>& bytes);
  // Once the download is complete its resume data could only be stale.
  void RemoveResumeData();
  std::string GetTorrentName() const;

  // The 100 ms poll: a thread timer of the user-interface thread's message loop.
  static void CALLBACK OnPollTimer(HWND hwnd, UINT message, UINT_PTR timerId, DWORD time);
  void Poll();

  // Shutdown: with false only the poll timer stops.
  void Shutdown(bool releaseSession);
  void SaveResumeData();

  // The record. Written by the user-interface thread, but m_state also by the
  // installer thread, only through SetState's atomic exchange.
  volatile LONG m_state = STATE_PREPARING;
  uint32_t m_pollTicks = 0;
  UINT_PTR m_timerId = 0;
  std::unique_ptr<lt::session> m_session;
  std::vector<lt::torrent_handle> m_torrents;
  // Before the admission: the release's floor in place of the compiled-in one.
  void SetWebSeedFloorKiB(int floorKiB);
  // The web seeds held to the floor.
  CWebSeedFloor m_webSeedFloor;
  // No payload for too long: state 10 until bytes come again.
  CDownloadStall m_stall;
};

// Defined after the settings store in one translation unit
// (app/process_globals.cpp): destroyed first, it can still read the settings.
extern CBTEngine g_BTEngine;
