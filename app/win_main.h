// Names the program is known by on the machine.
#pragma once

inline constexpr wchar_t kMutexName[] = L"Global\\Tessaral_Vovu_Zaru";
inline constexpr wchar_t kWindowClassName[] = L"Tessaral_Vovu_Zaru";
inline constexpr wchar_t kWindowTitle[] = L"Vovu_Zaru";
inline constexpr wchar_t kManualSwitch[] = L"-manual";
