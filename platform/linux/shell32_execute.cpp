// ShellExecuteExW for programs: "open" starts the file, "runas" (or a file
// that demands elevation) first asks the desktop for elevation.
#include <cwctype>

#include "platform/linux/command_line.h"
#include "platform/linux/desktop.h"
#include "platform/linux/process_start.h"
#include "platform/linux/text_conversion.h"
#include "platform/win32.h"

namespace {

// What ShellExecuteExW puts in hInstApp: above 32 on success.
constexpr ULONG_PTR kStarted = 33;

// Only the caller's verb is lowercased, so name must be given in lower case. A null verb matches
// nothing; ShellExecuteExW treats it like "open".
bool VerbIs(LPCWSTR verb, std::wstring_view name) {
  if (verb == nullptr) return false;
  std::wstring text(verb);
  if (text.size() != name.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(text[i])) != static_cast<wint_t>(name[i])) return false;
  }
  return true;
}

// Reports a failure through both channels, hInstApp and the last error, and returns FALSE so that
// callers can return its result directly.
BOOL Fail(SHELLEXECUTEINFOW* info, DWORD error, ULONG_PTR shellError) {
  info->hInstApp = reinterpret_cast<HINSTANCE>(shellError);
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  if (info == nullptr || info->lpFile == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Cleared before the first Fail, so a failed call or one without SEE_MASK_NOCLOSEPROCESS leaves
  // no stale handle for the caller to close.
  info->hProcess = nullptr;
  const bool runas = VerbIs(info->lpVerb, L"runas");
  if (!runas && info->lpVerb != nullptr && !VerbIs(info->lpVerb, L"open")) {
    return Fail(info, ERROR_NOT_SUPPORTED, SE_ERR_ACCESSDENIED);
  }
  const std::filesystem::path file = layer::ResolveProgram(info->lpFile);
  std::error_code ignored;
  if (!std::filesystem::exists(file, ignored)) return Fail(info, ERROR_FILE_NOT_FOUND, SE_ERR_FNF);

  const std::wstring parameters = info->lpParameters != nullptr ? info->lpParameters : L"";
  std::vector<std::string> arguments;
  // The "_" stands in for the program name, so the parameters are split as arguments and not as a
  // command line's first word. It is erased again below, as PlanLaunch puts its own argv[0] in
  // front.
  for (const std::wstring& argument : layer::SplitCommandLine(L"_ " + parameters)) {
    arguments.push_back(layer::NarrowUtf8(argument));
  }
  arguments.erase(arguments.begin());
  layer::LaunchPlan plan = layer::PlanLaunch(file, arguments);
  if (plan.error != ERROR_SUCCESS) return Fail(info, plan.error, SE_ERR_ACCESSDENIED);

  // The shell elevates on request, and by itself for a file that demands it.
  if (runas || layer::DemandsElevation(file)) {
    switch (layer::CurrentDesktop().AskElevation(layer::WidenUtf8(file.string()), parameters)) {
      case layer::ElevationAnswer::kRefused:
        // The plan was made before the question, so a private copy may already exist; each failure
        // from here on has to remove it before returning.
        layer::RemovePrivateCopy(plan.privateCopy);
        return Fail(info, ERROR_CANCELLED, SE_ERR_ACCESSDENIED);
      case layer::ElevationAnswer::kGranted:
        break;
      case layer::ElevationAnswer::kSystemPrompt: {
        const std::filesystem::path pkexec = layer::ResolveProgram(L"pkexec");
        // Without pkexec there is no way to ask, and the caller sees the same ERROR_CANCELLED as
        // after a refusal.
        if (!std::filesystem::is_regular_file(pkexec, ignored)) {
          layer::RemovePrivateCopy(plan.privateCopy);
          return Fail(info, ERROR_CANCELLED, SE_ERR_ACCESSDENIED);
        }
        // pkexec wants an absolute program; it runs the plan's program, not argv[0].
        plan.argv.front() = plan.program;
        // For a script, {/bin/sh, /tmp/a, x} becomes {pkexec, /bin/sh, /tmp/a, x}. For an ELF file
        // run from a private copy, the copy's path has just replaced the original name, which
        // lacks the execute bit.
        plan.argv.insert(plan.argv.begin(), pkexec.string());
        plan.program = pkexec.string();
        break;
      }
    }
  }

  std::optional<std::filesystem::path> directory;
  if (info->lpDirectory != nullptr) directory = std::filesystem::path(layer::NarrowUtf8(info->lpDirectory));
  HANDLE process = nullptr;
  const DWORD error = layer::StartProcess(plan, directory, &process, nullptr, nullptr);
  if (error != ERROR_SUCCESS) {
    // Only a failed start removes the copy here; after a successful one the program is running
    // from it.
    layer::RemovePrivateCopy(plan.privateCopy);
    return Fail(info, error, SE_ERR_ACCESSDENIED);
  }
  info->hInstApp = reinterpret_cast<HINSTANCE>(kStarted);
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS) {
    info->hProcess = process;
  } else {
    // The caller did not ask for the handle and never learns of it, so it has to be closed here or
    // its table entry would stay.
    CloseHandle(process);
  }
  return TRUE;
}
