/*
 * Answers every desktop question at once without a person, so no caller blocks; the message box
 * rule is a free function that other desktops can share.
 */
#include "platform/linux/desktop_headless.h"

#include <algorithm>

namespace layer {
namespace {

class HeadlessDesktop : public Desktop {
 public:
  void OnTrayRecord(const TrayRecord&) override {}
  std::optional<size_t> TrackMenu(HWND, const std::vector<std::wstring>&) override { return std::nullopt; }
  int AskMessageBox(const MessageBoxRequest& request) override { return UnattendedAnswer(request); }
  ElevationAnswer AskElevation(const std::wstring&, const std::wstring&) override { return ElevationAnswer::kRefused; }
};

}  // namespace

int UnattendedAnswer(const MessageBoxRequest& request) {
  // The order matters: a Yes/No/Cancel box gives IDNO, OK/Cancel gives IDCANCEL.
  for (const int preferred : {IDNO, IDCANCEL}) {
    if (std::find(request.buttons.begin(), request.buttons.end(), preferred) != request.buttons.end()) return preferred;
  }
  // back() needs a non-empty list, hence the IDOK for a request without buttons.
  return request.buttons.empty() ? IDOK : request.buttons.back();
}

std::unique_ptr<Desktop> MakeHeadlessDesktop() { return std::make_unique<HeadlessDesktop>(); }

}  // namespace layer
