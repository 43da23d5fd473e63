// The program's resources for the Linux layer, from the same table the Windows
// resource script compiles.
#include "platform/linux/resources.h"

#include <iterator>

#include "res/resource_ids.h"

namespace {
#define RES_STRING(id, text) {id, L"" text},
constexpr LayerStringResource kStrings[] = {
#include "res/strings.inc"
};
#undef RES_STRING
constexpr unsigned kIcons[] = {IDI_TRAY_ICON};
}  // namespace

const LayerResources g_LayerResources = {kStrings, std::size(kStrings), kIcons, std::size(kIcons)};
