// Reads the resources of a built inst.exe through the real resource API and
// checks them against the string table source, the icon's format, the version
// record and the manifest. Usage: inst_resource_check <path to inst.exe>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "res/resource_ids.h"
#include "tests/wine/check_log.h"

namespace {

struct TableString {
  UINT id;
  const wchar_t* text;
};
// Each RES_STRING row of the included file becomes one {id, text} entry. The L"" joined in front
// makes the literal wide even where the row has no prefix.
#define RES_STRING(id, text) {id, L"" text},
constexpr TableString kTable[] = {
#include "res/strings.inc"
};
#undef RES_STRING

// Primary language 0x04 and sublanguage 0x02 shifted left by ten bits give 0x0804, the 2052 named
// in the check messages.
constexpr WORD kChinesePrc = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

// An id that is not in the table gives an empty view, not an error.
std::wstring_view TableText(UINT id) {
  for (const auto& entry : kTable)
    if (entry.id == id) return entry.text;
  return {};
}

std::string Narrow(std::wstring_view text) {
  // UTF-8 needs at most three bytes for a UTF-16 unit, so four leave room to spare. The extra byte
  // keeps the buffer from being empty for empty text, where the conversion returns 0 and the
  // result shrinks to nothing.
  std::string out(text.size() * 4 + 1, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                    static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

void CheckStrings(CheckLog& log, HMODULE module) {
  for (const auto& entry : kTable) {
    wchar_t buffer[512] = {};
    const int length = LoadStringW(module, entry.id, buffer, 512);
    const std::wstring_view loaded(buffer, length > 0 ? static_cast<size_t>(length) : 0);
    log.Check(loaded == entry.text, "string " + std::to_string(entry.id) + " reads exactly as the table",
              "got \"" + Narrow(loaded) + "\"");
    // Strings are stored in blocks of sixteen, numbered from 1: id 130 gives 130 / 16 + 1 = 9, the
    // block of ids 128 to 143. LoadStringW chooses the language by itself, so only this lookup,
    // which names the language, shows which one the block is stored under.
    const HRSRC block = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(entry.id / 16 + 1), kChinesePrc);
    log.Check(block != nullptr, "string " + std::to_string(entry.id) + " is in language 2052");
  }
  // Ids between the table's entries have no text.
  for (UINT id : {99u, 115u, 129u, 133u}) {
    wchar_t buffer[512] = {};
    // A block has a slot for each of its sixteen ids, and an unused slot has length 0. Ids 129 and
    // 133 share block 9 with 130, so they are tested inside a block and not just outside the
    // table.
    log.Check(LoadStringW(module, id, buffer, 512) == 0, "string " + std::to_string(id) + " does not exist");
  }
}

#pragma pack(push, 2)
// The resource format packs an entry into 14 bytes. With default alignment the DWORD would round
// it up to 16, and the entries would start at offset 8 of the header instead of 6.
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
struct GroupIconHeader {
  WORD reserved, type, count;
  GroupIconEntry entries[1];
};
#pragma pack(pop)

// Follows the two steps of an icon resource: the group is a directory whose entry gives size,
// depth and the id of the RT_ICON resource with the pixels. Each early return guards a pointer or
// handle that the next step uses.
void CheckIcon(CheckLog& log, HMODULE module) {
  const HRSRC group = FindResourceExW(module, RT_GROUP_ICON, MAKEINTRESOURCEW(IDI_TRAY_ICON), kChinesePrc);
  if (!log.Check(group != nullptr, "icon group 107 in language 2052")) return;
  const auto* header = static_cast<const GroupIconHeader*>(LockResource(LoadResource(module, group)));
  if (!log.Check(header && header->type == 1 && header->count == 1, "icon group 107 holds one image")) return;
  const GroupIconEntry& entry = header->entries[0];
  // 3,240 bytes are the 40-byte header, 32 x 32 x 3 = 3,072 bytes of colour and a one-bit mask of
  // 32 rows at 4 bytes, 128 in all.
  log.Check(entry.width == 32 && entry.height == 32 && entry.bitCount == 24 && entry.bytes == 3240,
            "icon image is 32x32 at 24 bits, 3,240 bytes");
  const HRSRC image = FindResourceExW(module, RT_ICON, MAKEINTRESOURCEW(entry.id), kChinesePrc);
  if (!log.Check(image != nullptr && SizeofResource(module, image) == 3240, "icon image resource has 3,240 bytes"))
    return;
  const auto* bitmap = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(module, image)));
  // An icon's header counts the colour rows and the mask rows together, so a 32-pixel icon has a
  // biHeight of 64.
  log.Check(bitmap->biSize == 40 && bitmap->biWidth == 32 && bitmap->biHeight == 64 && bitmap->biBitCount == 24 &&
                bitmap->biCompression == BI_RGB,
            "icon image: 40-byte header, colour and mask of 32x32");
}

std::wstring VersionString(const std::string& record, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  // The block name is the language 0804 followed by the code page 04b0 in hexadecimal, which is
  // 1200: the same pair that CheckVersion expects in the translation entry.
  const std::wstring path = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
  if (!VerQueryValueW(record.data(), path.c_str(), &value, &length) || !value) return L"<missing>";
  // The length may count the terminating null, which would make the comparison with the expected
  // text fail, so trailing nulls are dropped.
  std::wstring text(static_cast<const wchar_t*>(value), length);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

void CheckVersion(CheckLog& log, const std::wstring& file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  // VerQueryValueW hands out pointers into this buffer, so it must stay alive and unchanged while
  // fixed and translation are in use.
  std::string record(size, '\0');
  if (!log.Check(size > 0 && GetFileVersionInfoW(file.c_str(), 0, size, record.data()), "version record present"))
    return;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (log.Check(VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed,
                "version record has its fixed part")) {
    // MAKELONG takes the low word first: MAKELONG(0, 2) is 2.0 and MAKELONG(1103, 10) is 10.1103,
    // together 2.0.10.1103.
    log.Check(fixed->dwFileVersionMS == MAKELONG(0, 2) && fixed->dwFileVersionLS == MAKELONG(1103, 10),
              "fixed file version 2.0.10.1103");
    log.Check(fixed->dwProductVersionMS == MAKELONG(0, 15) && fixed->dwProductVersionLS == MAKELONG(100, 0),
              "fixed product version 15.0.0.100");
    log.Check(fixed->dwFileType == VFT_APP, "file type application");
  }
  WORD* translation = nullptr;
  // The length is tested before the words are read: 4 bytes are exactly one pair of language and
  // code page.
  log.Check(VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                           &length) &&
                length == 4 && translation[0] == 0x0804 && translation[1] == 1200,
            "translation 0x0804, code page 1200");
  const struct {
    const wchar_t* name;
    std::wstring_view expected;
  } fields[] = {
      {L"FileVersion", L"2, 0, 10, 1103"},      {L"ProductVersion", L"15, 0, 0, 100"},
      {L"InternalName", L"inst"},               {L"OriginalFilename", L"inst.exe"},
      {L"FileDescription", TableText(130)},
  };
  for (const auto& field : fields) {
    const std::wstring value = VersionString(record, field.name);
    log.Check(value == field.expected, "version " + Narrow(field.name) + " reads \"" + Narrow(field.expected) + "\"",
              "got \"" + Narrow(value) + "\"");
  }
}

BOOL CALLBACK CountName(HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) {
  // The counter's address travels through the callback's LONG_PTR parameter. Returning TRUE keeps
  // the enumeration going, so a second manifest is counted too.
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

void CheckManifest(CheckLog& log, HMODULE module) {
  int manifests = 0;
  EnumResourceNamesW(module, RT_MANIFEST, CountName, reinterpret_cast<LONG_PTR>(&manifests));
  log.Check(manifests == 1, "exactly one manifest", std::to_string(manifests) + " found");
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
  if (!log.Check(found != nullptr, "manifest 1 present")) return;
  // Resource data has no terminating null, so the length has to come from SizeofResource.
  const std::string text(static_cast<const char*>(LockResource(LoadResource(module, found))),
                         SizeofResource(module, found));
  const std::string element = "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">";
  log.Check(text.find(element) != std::string::npos, "manifest is an asm.v1 assembly, version 1.0");
  // Paths past 260 characters (a deep program or temporary folder) work where the system allows them.
  log.Check(text.find("<ws2:longPathAware>true</ws2:longPathAware>") != std::string::npos &&
                text.find("http://schemas.microsoft.com/SMI/2016/WindowsSettings") != std::string::npos,
            "manifest declares long-path awareness");
  log.Check(text.find("requestedExecutionLevel") == std::string::npos &&
                text.find("dependentAssembly") == std::string::npos,
            "manifest asks for no execution level and no assemblies");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  CheckLog log("resources");
  if (argc != 2) {
    std::fputs("usage: inst_resource_check <inst.exe>\n", stderr);
    return 2;
  }
  // Maps the file for reading resources only, so none of the program's code runs.
  const HMODULE module = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!log.Check(module != nullptr, "inst.exe loads as a resource module")) return log.Finish();
  CheckStrings(log, module);
  CheckIcon(log, module);
  // Takes the path, not the module, because the version functions open the file themselves.
  CheckVersion(log, argv[1]);
  CheckManifest(log, module);
  FreeLibrary(module);
  return log.Finish();
}
