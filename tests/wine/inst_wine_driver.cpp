// Drives inst.exe under Wine through one end-to-end case, as the shell and the
// user would: clicks, balloon ends, the session's end, the question box, the
// exit timer. The runner (scripts/run-windows-tests) serves the swarm.
// Usage: inst_wine_driver <case> --inst=<exe> --payload=<file> --record=<file>
//        --signals=<folder> --copy-name=<name> [--torrent-name=<name>] [--info-hash=<hex>]
//        [--screenshots=on (asks the runner for pictures of the tray's tooltip,
//        a balloon and the question box)] [--glyphs=boxes (the question's
//        characters are expected as boxes: the run has no CJK font)]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "tests/wine/check_log.h"
#include "tests/wine/driver_support.h"
#include "tests/wine/glyph_shapes.h"
#include "tests/wine/missing_glyph.h"
#include "tests/wine/screenshots.h"
#include "tests/wine/wire_leecher.h"

namespace {

using namespace driver;

#define RES_STRING(id, text) {id, L"" text},
const std::map<int, std::wstring> kStrings = {
#include "res/strings.inc"
};
#undef RES_STRING

constexpr int kInstalledExitCode = 10080;

struct Options {
  std::wstring inst, payload, record, signals, copyName, infoHash, screenshots;
  std::wstring torrentName = L"VI2011_x64.exe";
  std::wstring glyphs = L"drawn";

  std::wstring Copy() const { return FolderOf(inst) + copyName; }
  std::wstring Download() const { return TempFolder() + torrentName; }
  std::wstring ResumeFile() const { return Download() + L".tmp"; }
  std::wstring RunValueName() const { return FileNameOf(inst); }
};

void Signal(const Options& options, const std::wstring& name) {
  const HANDLE file = CreateFileW((options.signals + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// A fresh world for a case: no download, resume data, copy, record or Run value.
void Clean(const Options& options) {
  for (const auto& file : {options.Download(), options.ResumeFile(), options.Copy(), options.record})
    DeleteIfThere(file);
  DeleteRunValue(options.RunValueName());
}

void SetInstallerExit(const Options& options, int code) {
  SetEnvironmentVariableW(L"INST_TEST_INSTALLER_RECORD", options.record.c_str());
  SetEnvironmentVariableW(L"INST_TEST_INSTALLER_EXIT", std::to_wstring(code).c_str());
}

HWND StartAndFindWindow(CheckLog& log, const Options& options, const Process& inst) {
  if (!log.Check(inst.Started(), "inst.exe starts")) return nullptr;
  HWND window = nullptr;
  inst.Await([&] { return (window = FindTrayWindow()) != nullptr; }, 60s);
  log.Check(window != nullptr, "the tray window appears", inst.Status());
  Signal(options, L"window-up");
  return window;
}

void Screenshot(CheckLog& log, const Options& options, const std::wstring& name, const RECT& rect) {
  if (options.screenshots.empty()) return;
  log.Check(RequestScreenshot(options.signals, name, rect, 20s), "a picture of the " + Utf8(name) + " is taken");
}

// Whether the font's box for a lacked character is among what the window
// shows: never where the run has its CJK font, and in the run without one
// (the reference that the box is recognised at all).
void CheckGlyphs(CheckLog& log, const Options& options, const std::string& what, const RECT& rect,
                 const Shapes& missingGlyph) {
  if (!log.Check(!missingGlyph.empty(), "the " + what + " draws a lacked code point as a box to look for")) return;
  const std::optional<Pixels> picture = WaitForSteadyPicture(rect, 10s);
  if (!log.Check(picture.has_value(), "the " + what + " is painted")) return;
  const int boxes = CountBoxes(*picture, missingGlyph);
  const std::string measured =
      std::to_string(boxes) + " boxes among " + std::to_string(Blobs(*picture).size()) + " blobs";
  log.Note(what + ": " + measured);
  if (options.glyphs == L"boxes")
    log.Check(boxes > 0, "without a CJK font the " + what + " shows the box of a lacked character", measured);
  else
    log.Check(boxes == 0, "every character of the " + what + " is drawn, none as the box of a lacked one", measured);
}

// The question box as its user sees it: string 132, every character drawn.
void CheckQuestion(CheckLog& log, const Options& options, HWND question, const Shapes& missingGlyph) {
  log.Check(DialogText(question) == kStrings.at(132), "the question is string 132", Utf8(DialogText(question)));
  CheckGlyphs(log, options, "question box", MessageTextRect(question), missingGlyph);
  Screenshot(log, options, L"question", WindowRect(question));
}

// The last text a tooltip or balloon showed, for a failed check's detail.
std::string Seen(const std::optional<std::wstring>& shown) {
  return shown ? "the last one read \"" + Utf8(*shown) + "\"; " : "none showed; ";
}

// The tray's tooltip, as a user's pointer resting on the icon brings it up:
// it comes to read the text of the state, and draws every character of it.
bool CheckTooltip(CheckLog& log, const Options& options, const Process& inst, int state,
                  const Shapes& missingGlyph) {
  const std::wstring expected = kStrings.at(103 + state);
  HWND tip = nullptr;
  std::optional<std::wstring> shown;
  inst.Await(
      [&] {
        if ((tip = HoverTrayIcon(3s))) shown = ShownText(tip);
        return tip && shown == expected;
      },
      20s);
  const bool reads = log.Check(tip && shown == expected,
                               "the tray's tooltip reads the text of state " + std::to_string(state),
                               Seen(shown) + inst.Status());
  if (reads) {
    CheckGlyphs(log, options, "tray's tooltip", WindowRect(tip), missingGlyph);
    Screenshot(log, options, L"tooltip-state-" + std::to_wstring(state),
               Around(WindowRect(FindShellTray()), WindowRect(tip)));
  }
  MovePointerAway();
  return reads;
}

// The balloon of the state just entered, before the driver ends it: the
// installer's title over the state's text, every character drawn.
void CheckBalloon(CheckLog& log, const Options& options, const Process& inst, int state,
                  const Shapes& missingGlyph) {
  const std::wstring expected = kStrings.at(103 + state);
  HWND balloon = nullptr;
  std::optional<std::wstring> shown;
  // The balloon of the state before may still be up until this one replaces it.
  inst.Await(
      [&] {
        if ((balloon = FindVisibleTip(true))) shown = ShownText(balloon);
        return balloon && shown == expected;
      },
      15s);
  if (!log.Check(balloon && shown == expected, "a balloon shows the text of state " + std::to_string(state),
                 Seen(shown) + inst.Status()))
    return;
  CheckGlyphs(log, options, "balloon", WindowRect(balloon), missingGlyph);
  Screenshot(log, options, L"balloon", Around(WindowRect(FindShellTray()), WindowRect(balloon)));
}

// Stands in for the shell's balloon ends (Wine never sends them) until the
// download is complete and the question box is up: seconds on loopback (the
// rest of the resume case's 16 MiB at 1 MiB/s the longest), a minute at most.
HWND WaitForQuestion(CheckLog& log, const Options& options, const Process& inst, HWND window,
                     const Shapes& missingGlyph) {
  HWND question = nullptr;
  inst.Await(
      [&] {
        if ((question = FindDialog(kStrings.at(130)))) return true;
        PostTrayEvent(window, NIN_BALLOONTIMEOUT);
        return false;
      },
      60s, 500ms);
  if (log.Check(question != nullptr, "the question box appears once the download is complete", inst.Status()))
    CheckQuestion(log, options, question, missingGlyph);
  return question;
}

void CheckSameAsPayload(CheckLog& log, const Options& options, const std::wstring& file, const std::string& what) {
  const auto payload = ReadBytes(options.payload);
  const auto bytes = ReadBytes(file);
  log.Check(payload && bytes && *payload == *bytes, what + " is byte for byte the seeded installer",
            bytes ? std::to_string(bytes->size()) + " bytes" : "missing");
}

// Stands in for the twenty-minute exit timer (id 0) of state 6.
void EndByExitTimer(CheckLog& log, const Options& options, const Process& inst, HWND window) {
  PostMessageW(window, WM_TIMER, 0, 0);
  const auto code = inst.WaitExit(60s);
  log.Check(code == 0u, "the exit timer ends the run with exit code 0", code ? std::to_string(*code) : "still running");
  log.Check(!FileExists(options.Download()), "the exit timer deleted the download from the temporary folder");
  log.Check(FileExists(options.Copy()), "the copy beside inst.exe stays");
}

int HappyRun(CheckLog& log, const Options& options) {
  Clean(options);
  const MissingGlyph missingGlyph = LearnMissingGlyphs();
  log.Note("temporary folder " + Utf8(TempFolder()) + ", program " + Utf8(options.inst));
  SetInstallerExit(options, kInstalledExitCode);
  Process inst(options.inst);
  const HWND window = StartAndFindWindow(log, options, inst);
  if (!window) return log.Finish();

  PostMessageW(window, WM_ENDSESSION, TRUE, 0);
  const std::wstring expectedRun = L"\"" + options.inst + L"\" -manual";
  std::optional<std::wstring> run;
  inst.Await([&] { return (run = ReadRunValue(options.RunValueName())).has_value(); }, 10s);
  log.Check(run == expectedRun, "a session end before the installation writes the Run value",
            run ? Utf8(*run) : "no value");

  const HWND question = WaitForQuestion(log, options, inst, window, missingGlyph.messageBox);
  if (!question) return log.Finish();
  CheckTooltip(log, options, inst, 4, missingGlyph.tooltip);  // installing, while it asks
  CheckSameAsPayload(log, options, options.Download(), "the download in the temporary folder");
  CheckSameAsPayload(log, options, options.Copy(), "the copy beside inst.exe (suffixed name)");

  PostMessageW(window, WM_ENDSESSION, TRUE, 0);
  log.Check(inst.Await([&] { return !ReadRunValue(options.RunValueName()); }, 10s),
            "a session end once the installation has begun removes the Run value");

  AnswerDialog(question, IDYES);
  std::optional<std::string> record;
  inst.Await([&] { return (record = ReadBytes(options.record)).has_value(); }, 30s);
  const std::wstring expectedLine = L"\"" + options.Copy() + L"\"\n";
  const std::wstring recorded =
      record ? std::wstring(reinterpret_cast<const wchar_t*>(record->data()), record->size() / sizeof(wchar_t)) : L"";
  log.Check(recorded.rfind(expectedLine, 0) == 0, "Yes starts the copy with its quoted path as the command line",
            Utf8(recorded));
  // The installer ends with exit code 10080: state 5, its balloon, whose end leads to seeding.
  CheckBalloon(log, options, inst, 5, missingGlyph.balloon);
  PostTrayEvent(window, NIN_BALLOONTIMEOUT);
  if (!CheckTooltip(log, options, inst, 6, missingGlyph.tooltip)) return log.Finish();
  EndByExitTimer(log, options, inst, window);
  return log.Finish();
}

int AnswerNo(CheckLog& log, const Options& options) {
  Clean(options);
  SetInstallerExit(options, 0);
  const Shapes missingGlyph = LearnMessageBoxMissingGlyph();
  Process inst(options.inst);
  const HWND window = StartAndFindWindow(log, options, inst);
  if (!window) return log.Finish();
  const HWND question = WaitForQuestion(log, options, inst, window, missingGlyph);
  if (!question) return log.Finish();
  AnswerDialog(question, IDNO);
  log.Check(WaitUntil([&] { return !IsWindow(question); }, 10s), "No closes the question box");
  log.Check(!WaitUntil([&] { return FileExists(options.record); }, 3s), "No starts no installer");
  log.Check(inst.Running(), "the run goes on seeding after No");
  EndByExitTimer(log, options, inst, window);
  return log.Finish();
}

int BadSignature(CheckLog& log, const Options& options) {
  Clean(options);
  Process inst(options.inst);
  const HWND window = StartAndFindWindow(log, options, inst);
  if (!window) return log.Finish();
  log.Check(!inst.WaitExit(8s), "with a bad signature the process stays");
  log.Check(!FileExists(options.Download()) && !FindDialog(kStrings.at(130)),
            "nothing is downloaded and nothing is asked");
  log.Check(ChooseTrayMenuItem(window, 10s), "a click opens the tray menu");
  const auto code = inst.WaitExit(30s);
  log.Check(code == 0u, "the menu's item in the failure state ends the run with exit code 0",
            code ? std::to_string(*code) : "still running");
  return log.Finish();
}

int SecondInstance(CheckLog& log, const Options& options) {
  Clean(options);
  Process first(options.inst);
  const HWND window = StartAndFindWindow(log, options, first);
  if (!window) return log.Finish();
  Process second(options.inst);
  const auto code = second.WaitExit(30s);
  log.Check(code == 0u, "a second instance exits with code 0", code ? std::to_string(*code) : "still running");
  log.Check(first.Running() && CountTrayWindows() == 1, "the first instance runs on, alone");
  PostMessageW(window, WM_CLOSE, 0, 0);
  const auto firstCode = first.WaitExit(60s);
  log.Check(firstCode == 0u, "WM_CLOSE ends the first with exit code 0");
  return log.Finish();
}

int ResumeStop(CheckLog& log, const Options& options) {
  Clean(options);
  Process inst(options.inst);
  const HWND window = StartAndFindWindow(log, options, inst);
  if (!window) return log.Finish();
  // The runner signals "go" once the seeders have sent part of the payload.
  const bool arrived = inst.Await([&] { return FileExists(options.signals + L"go"); }, 60s);
  if (!log.Check(arrived, "part of the payload arrives", inst.Status())) return log.Finish();
  PostMessageW(window, WM_CLOSE, 0, 0);
  const auto code = inst.WaitExit(90s);
  log.Check(code == 0u, "WM_CLOSE mid-download ends the run with exit code 0");
  const auto resume = ReadBytes(options.ResumeFile());
  log.Check(resume && resume->rfind("d", 0) == 0 &&
                resume->find("11:file-format22:libtorrent resume file") != std::string::npos,
            "a libtorrent resume record lies beside the download", resume ? "" : "missing");
  std::string hash;
  for (size_t i = 0; i + 1 < options.infoHash.size(); i += 2)
    hash += static_cast<char>(std::stoi(Utf8(options.infoHash.substr(i, 2)), nullptr, 16));
  log.Check(resume && hash.size() == 20 && resume->find("9:info-hash20:" + hash) != std::string::npos,
            "the resume record names the torrent's info-hash");
  const auto partial = ReadBytes(options.Download());
  const auto payload = ReadBytes(options.payload);
  log.Check(partial && payload && *partial != *payload, "the download is left unfinished in the temporary folder");
  return log.Finish();
}

int ResumeContinue(CheckLog& log, const Options& options) {
  // No Clean(): this case continues the download the one before stopped.
  DeleteIfThere(options.Copy());
  const Shapes missingGlyph = LearnMessageBoxMissingGlyph();
  Process inst(options.inst);
  const HWND window = StartAndFindWindow(log, options, inst);
  if (!window) return log.Finish();
  const HWND question = WaitForQuestion(log, options, inst, window, missingGlyph);
  if (!question) return log.Finish();
  CheckSameAsPayload(log, options, options.Copy(), "the continued download's copy");
  AnswerDialog(question, IDNO);
  EndByExitTimer(log, options, inst, window);
  return log.Finish();
}

// After the installation, with a peer being served from the download: the
// exit timer still removes it, since the engine lets go of the file first
// (Windows deletes no file that is open or mapped; Wine 8 does, so here the
// case runs the Windows build's path rather than meeting the refusal).
int DeleteWhileServing(CheckLog& log, const Options& options) {
  Clean(options);
  SetInstallerExit(options, 0);
  const Shapes missingGlyph = LearnMessageBoxMissingGlyph();
  Process inst(options.inst);
  const HWND window = StartAndFindWindow(log, options, inst);
  if (!window) return log.Finish();
  const HWND question = WaitForQuestion(log, options, inst, window, missingGlyph);
  if (!question) return log.Finish();
  AnswerDialog(question, IDNO);  // no installation: seeding
  log.Check(WaitUntil([&] { return !IsWindow(question); }, 10s), "No closes the question box");
  WireLeecher peer;
  std::string why;
  const std::optional<std::string> block = peer.FetchFirstBlock(Utf8(options.infoHash), 10000, 10010, why);
  const std::optional<std::string> payload = ReadBytes(options.payload);
  log.Check(block && payload && payload->compare(0, block->size(), *block) == 0,
            "a peer gets the download's first block from inst.exe", why);
  EndByExitTimer(log, options, inst, window);
  return log.Finish();
}

using Case = int (*)(CheckLog&, const Options&);
const std::map<std::wstring, Case> kCases = {
    {L"happy-run", HappyRun},         {L"answer-no", AnswerNo},
    {L"bad-signature", BadSignature}, {L"second-instance", SecondInstance},
    {L"resume-stop", ResumeStop},     {L"resume-continue", ResumeContinue},
    {L"delete-while-serving", DeleteWhileServing},
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2 || !kCases.count(argv[1])) {
    std::fputs("usage: inst_wine_driver <case> --inst=... --payload=... --record=... --signals=... --copy-name=...\n",
               stderr);
    return 2;
  }
  Options options;
  const std::map<std::wstring_view, std::wstring*> fields = {
      {L"--inst=", &options.inst},           {L"--payload=", &options.payload},
      {L"--record=", &options.record},       {L"--signals=", &options.signals},
      {L"--copy-name=", &options.copyName},  {L"--torrent-name=", &options.torrentName},
      {L"--info-hash=", &options.infoHash},   {L"--screenshots=", &options.screenshots},
      {L"--glyphs=", &options.glyphs},
  };
  for (int i = 2; i < argc; ++i) {
    const std::wstring_view arg = argv[i];
    for (const auto& [prefix, field] : fields)
      if (arg.substr(0, prefix.size()) == prefix) *field = arg.substr(prefix.size());
  }
  CheckLog log(Utf8(argv[1]));
  return kCases.at(argv[1])(log, options);
}
