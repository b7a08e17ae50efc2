// Text at the Win32 boundary: the program's strings are bytes (UTF-8, or
// code page 437 where a DOS name is not UTF-8); Windows takes UTF-16.
#pragma once
#include <windows.h>

#include <string>

namespace pc::host {

std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);
// The DOS error for a Win32 error: 2 file not found, 3 path not found, 4 too
// many open files, 5 access denied, 101 a full disk; fallback for any other.
int DosErrorOfWin32(DWORD e, int fallback);
// Windows' own words for an error, on one line.
std::string Win32Text(DWORD e);

}  // namespace pc::host
