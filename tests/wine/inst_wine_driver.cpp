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
  const HWND window = WaitTrayWindow(60s);
  log.Check(window != nullptr, "the tray window appears");
  Signal(options, L"window-up");
  return window;
}

void Screenshot(CheckLog& log, const Options& options, const std::wstring& name, const RECT& rect) {
  if (options.screenshots.empty()) return;
  if (!RequestScreenshot(options.signals, name, rect, 20s)) log.Note("no picture of the " + Utf8(name) + " was taken");
}

// A character that no font can draw comes out as the same empty box: the
// message drawn for real shows at least as many distinct shapes as it has
// distinct characters outside ASCII, a drawing in boxes far fewer.
void CheckQuestionGlyphs(CheckLog& log, const Options& options, HWND question) {
  Sleep(500);  // the box paints itself once it is shown
  const GlyphShapes shapes = CountGlyphShapes(CaptureScreen(WindowRect(DialogTextControl(question))));
  const int characters = DistinctNonAsciiCharacters(kStrings.at(132));
  const std::string measured = std::to_string(shapes.distinct) + " distinct shapes in " +
                               std::to_string(shapes.cells) + " cells; the text has " + std::to_string(characters) +
                               " distinct characters outside ASCII";
  log.Note("question box: " + measured);
  if (options.glyphs == L"boxes")
    log.Check(shapes.cells > 0 && shapes.distinct < characters,
              "without a CJK font the measure sees the question's characters as boxes", measured);
  else
    log.Check(shapes.distinct >= characters, "the question's characters are drawn as glyphs, not boxes", measured);
  Screenshot(log, options, L"question", WindowRect(question));
}

// The tray's tooltip, as a user's pointer resting on the icon brings it up.
void ShowTooltip(CheckLog& log, const Options& options) {
  if (options.screenshots.empty()) return;
  const HWND tray = FindShellTray();
  if (!tray) return log.Note("no notification area of the shell to point at");
  const RECT area = WindowRect(tray);
  MovePointerTo(TrayIconCentre(tray));
  HWND tip = nullptr;
  WaitUntil([&] { return (tip = FindVisibleTip(false)) != nullptr; }, 5s);
  if (!tip) log.Note("the tray's tooltip did not show");
  Screenshot(log, options, L"tooltip", Around(area, tip ? WindowRect(tip) : area));
  MovePointerTo({GetSystemMetrics(SM_CXSCREEN) - 10, GetSystemMetrics(SM_CYSCREEN) - 10});
}

// The balloon of the state just entered, before the driver ends it.
void ShowBalloon(CheckLog& log, const Options& options) {
  if (options.screenshots.empty()) return;
  HWND balloon = nullptr;
  WaitUntil([&] { return (balloon = FindVisibleTip(true)) != nullptr; }, 10s);
  if (!balloon) log.Note("no balloon showed");
  const RECT area = WindowRect(FindShellTray());
  Screenshot(log, options, L"balloon", Around(area, balloon ? WindowRect(balloon) : area));
}

// Stands in for the shell's balloon ends (Wine never sends them) until the
// download is complete and the question box is up.
HWND WaitForQuestion(CheckLog& log, const Options& options, HWND window) {
  HWND question = nullptr;
  WaitUntil(
      [&] {
        if ((question = FindDialog(kStrings.at(130)))) return true;
        PostTrayEvent(window, NIN_BALLOONTIMEOUT);
        return false;
      },
      240s, 500ms);
  if (log.Check(question != nullptr, "the question box appears once the download is complete")) {
    log.Check(DialogText(question) == kStrings.at(132), "the question is string 132", Utf8(DialogText(question)));
    CheckQuestionGlyphs(log, options, question);
    ShowTooltip(log, options);
  }
  return question;
}

void CheckSameAsPayload(CheckLog& log, const Options& options, const std::wstring& file, const std::string& what) {
  const auto payload = ReadBytes(options.payload);
  const auto bytes = ReadBytes(file);
  log.Check(payload && bytes && *payload == *bytes, what + " is byte for byte the seeded installer",
            bytes ? std::to_string(bytes->size()) + " bytes" : "missing");
}

void EndByExitTimer(CheckLog& log, const Options& options, const Process& inst, HWND window) {
  PostMessageW(window, WM_TIMER, 0, 0);  // the twenty-minute exit timer, id 0
  const auto code = inst.WaitExit(60s);
  log.Check(code == 0u, "the exit timer ends the run with exit code 0", code ? std::to_string(*code) : "still running");
  log.Check(!FileExists(options.Download()), "the exit timer deleted the download from the temporary folder");
  log.Check(FileExists(options.Copy()), "the copy beside inst.exe stays");
}

int HappyRun(CheckLog& log, const Options& options) {
  Clean(options);
  log.Note("temporary folder " + Utf8(TempFolder()) + ", program " + Utf8(options.inst));
  SetInstallerExit(options, kInstalledExitCode);
  Process inst(options.inst);
  const HWND window = StartAndFindWindow(log, options, inst);
  if (!window) return log.Finish();

  PostMessageW(window, WM_ENDSESSION, TRUE, 0);
  const std::wstring expectedRun = L"\"" + options.inst + L"\" -manual";
  std::optional<std::wstring> run;
  WaitUntil([&] { return (run = ReadRunValue(options.RunValueName())).has_value(); }, 10s);
  log.Check(run == expectedRun, "a session end before the installation writes the Run value",
            run ? Utf8(*run) : "no value");

  const HWND question = WaitForQuestion(log, options, window);
  if (!question) return log.Finish();
  CheckSameAsPayload(log, options, options.Download(), "the download in the temporary folder");
  CheckSameAsPayload(log, options, options.Copy(), "the copy beside inst.exe (suffixed name)");

  PostMessageW(window, WM_ENDSESSION, TRUE, 0);
  log.Check(WaitUntil([&] { return !ReadRunValue(options.RunValueName()); }, 10s),
            "a session end once the installation has begun removes the Run value");

  AnswerDialog(question, IDYES);
  std::optional<std::string> record;
  WaitUntil([&] { return (record = ReadBytes(options.record)).has_value(); }, 30s);
  const std::wstring expectedLine = L"\"" + options.Copy() + L"\"\n";
  const std::wstring recorded =
      record ? std::wstring(reinterpret_cast<const wchar_t*>(record->data()), record->size() / sizeof(wchar_t)) : L"";
  log.Check(recorded.rfind(expectedLine, 0) == 0, "Yes starts the copy with its quoted path as the command line",
            Utf8(recorded));
  // The installer has ended (exit code 10080): state 5, whose balloon end leads to seeding.
  const DWORD installerId = std::wcstoul(recorded.substr(expectedLine.size()).c_str(), nullptr, 10);
  WaitUntil(
      [&] {
        const HANDLE installer = OpenProcess(SYNCHRONIZE, FALSE, installerId);
        if (!installer) return true;
        const bool ended = WaitForSingleObject(installer, 0) == WAIT_OBJECT_0;
        CloseHandle(installer);
        return ended;
      },
      30s);
  Sleep(1000);
  ShowBalloon(log, options);
  PostTrayEvent(window, NIN_BALLOONTIMEOUT);
  Sleep(500);
  EndByExitTimer(log, options, inst, window);
  return log.Finish();
}

int AnswerNo(CheckLog& log, const Options& options) {
  Clean(options);
  SetInstallerExit(options, 0);
  Process inst(options.inst);
  const HWND window = StartAndFindWindow(log, options, inst);
  if (!window) return log.Finish();
  const HWND question = WaitForQuestion(log, options, window);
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
  if (!log.Check(WaitUntil([&] { return FileExists(options.signals + L"go"); }, 240s), "part of the payload arrives"))
    return log.Finish();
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
  Process inst(options.inst);
  const HWND window = StartAndFindWindow(log, options, inst);
  if (!window) return log.Finish();
  const HWND question = WaitForQuestion(log, options, window);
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
  Process inst(options.inst);
  const HWND window = StartAndFindWindow(log, options, inst);
  if (!window) return log.Finish();
  const HWND question = WaitForQuestion(log, options, window);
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
