// The per-user autostart value that brings the program back at the next logon
// when the Windows session ends before the installation has begun.
#pragma once

// Writes autorun_value under the name autorun_name in the per-user Run key.
void RegisterAutorun();
// Deletes the value named autorun_name from the per-user Run key.
void UnregisterAutorun();

inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
