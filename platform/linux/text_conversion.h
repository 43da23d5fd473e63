// The layer's own use of its UTF-8 conversions (paths and names from the system).
#pragma once

#include <string>
#include <string_view>

namespace layer {

// Invalid input becomes U+FFFD, as MultiByteToWideChar / WideCharToMultiByte do.
std::wstring WidenUtf8(std::string_view text);
std::string NarrowUtf8(std::wstring_view text);

}  // namespace layer
