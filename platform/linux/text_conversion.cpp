// MultiByteToWideChar / WideCharToMultiByte for CP_UTF8. Wide text is UTF-32
// here. Malformed UTF-8 becomes U+FFFD, one per maximal ill-formed subpart (the
// Unicode standard's practice, which Windows follows); surrogates and values
// past U+10FFFF count as malformed both ways.
#include "platform/linux/text_conversion.h"

#include <algorithm>
#include <cstdint>

#include "platform/win32.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalar(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

// Decodes one code point starting at text[i], advancing i; false if malformed.
bool DecodeOne(std::string_view text, size_t& i, char32_t& out) {
  const auto lead = static_cast<uint8_t>(text[i++]);
  if (lead < 0x80) {
    out = lead;
    return true;
  }
  int length = 0;
  char32_t value = 0;
  uint8_t low = 0x80;  // the range of the second byte excludes overlongs and surrogates
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return false;
  }
  for (int k = 1; k < length; ++k) {
    if (i >= text.size()) return false;
    const auto next = static_cast<uint8_t>(text[i]);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    value = (value << 6) | (next & 0x3F);
    ++i;
  }
  out = value;
  return true;
}

void EncodeOne(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Widens; false if malformed input was met (it is replaced all the same).
bool Widen(std::string_view text, std::wstring& out) {
  bool clean = true;
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    if (!DecodeOne(text, i, c)) {
      c = kReplacement;
      clean = false;
    }
    out += static_cast<wchar_t>(c);
  }
  return clean;
}

bool Narrow(std::wstring_view text, std::string& out) {
  bool clean = true;
  for (const wchar_t w : text) {
    auto c = static_cast<char32_t>(w);
    if (!IsScalar(c)) {
      c = kReplacement;
      clean = false;
    }
    EncodeOne(c, out);
  }
  return clean;
}

// The arguments that every CP_UTF8 conversion checks alike; false sets the error.
bool CheckArguments(UINT codePage, DWORD flags, DWORD allowedFlag, const void* input, int inputCount,
                    const void* output, int outputSize) {
  if (codePage != CP_UTF8 || !input || inputCount == 0 || inputCount < -1 || outputSize < 0 ||
      (outputSize > 0 && !output)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (flags & ~allowedFlag) {
    SetLastError(ERROR_INVALID_FLAGS);
    return false;
  }
  return true;
}

// Copies a converted text out as the calls do: a size of 0 asks for the size.
template <typename Text, typename Char>
int CopyOut(const Text& converted, Char* output, int outputSize) {
  if (converted.size() > static_cast<size_t>(INT32_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int size = static_cast<int>(converted.size());
  if (outputSize == 0) return size;
  if (size > outputSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(converted.begin(), converted.end(), output);
  return size;
}

}  // namespace

namespace layer {

std::wstring WidenUtf8(std::string_view text) {
  std::wstring out;
  Widen(text, out);
  return out;
}

std::string NarrowUtf8(std::wstring_view text) {
  std::string out;
  Narrow(text, out);
  return out;
}

}  // namespace layer

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide,
                        int wideCount) {
  if (!CheckArguments(codePage, flags, MB_ERR_INVALID_CHARS, multiByte, multiByteCount, wide, wideCount)) return 0;
  // A count of -1: the text is NUL-terminated, and the NUL is converted too.
  const std::string_view input = multiByteCount == -1 ? std::string_view(multiByte, std::char_traits<char>::length(multiByte) + 1)
                                                      : std::string_view(multiByte, static_cast<size_t>(multiByteCount));
  std::wstring converted;
  if (!Widen(input, converted) && (flags & MB_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return CopyOut(converted, wide, wideCount);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte, int multiByteCount,
                        LPCSTR defaultChar, BOOL* usedDefaultChar) {
  if (!CheckArguments(codePage, flags, WC_ERR_INVALID_CHARS, wide, wideCount, multiByte, multiByteCount)) return 0;
  // UTF-8 has no default character: these two must be null.
  if (defaultChar || usedDefaultChar) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::wstring_view input = wideCount == -1 ? std::wstring_view(wide, std::char_traits<wchar_t>::length(wide) + 1)
                                                  : std::wstring_view(wide, static_cast<size_t>(wideCount));
  std::string converted;
  if (!Narrow(input, converted) && (flags & WC_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return CopyOut(converted, multiByte, multiByteCount);
}
