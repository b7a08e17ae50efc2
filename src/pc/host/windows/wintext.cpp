/*
 * Converts text between the program's byte strings and UTF-16, and turns Win32 error codes into
 * DOS numbers or readable text. Both conversions call Windows twice, first for the length and then
 * to fill a string of that size. The way back is always UTF-8, so a name that came in as code page
 * 437 can return as different bytes: 0x81 becomes ü and returns as 0xC3 0xBC.
 */
#include "pc/host/windows/wintext.h"

namespace pc::host {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = static_cast<int>(text.size());
  UINT cp = CP_UTF8;
  // The strict flag makes one invalid sequence fail the whole text, which is then read entirely as
  // code page 437 and not as a mixture of both.
  int len = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, text.data(), n, nullptr, 0);
  if (len <= 0) {
    cp = 437;  // not UTF-8: the PC's own code page
    len = MultiByteToWideChar(cp, 0, text.data(), n, nullptr, 0);
  }
  std::wstring out(static_cast<size_t>(len > 0 ? len : 0), L'\0');
  if (len > 0)
    MultiByteToWideChar(cp, cp == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0, text.data(), n, out.data(), len);
  return out;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n = static_cast<int>(text.size());
  int len = WideCharToMultiByte(CP_UTF8, 0, text.data(), n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(len > 0 ? len : 0), '\0');
  if (len > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), n, out.data(), len, nullptr, nullptr);
  return out;
}

int DosErrorOfWin32(DWORD e, int fallback) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
      return 2;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
      return 3;
    case ERROR_TOO_MANY_OPEN_FILES:
      return 4;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return 5;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return 101;
    default:
      return fallback;
  }
}

std::string Win32Text(DWORD e) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, e,
      0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string s = n && buf ? Narrow(std::wstring(buf, n)) : "error " + std::to_string(e);
  if (buf) LocalFree(buf);
  // System messages end in a full stop and a line break; trimming them lets the text stand inside
  // a longer line.
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.'))
    s.pop_back();
  return s;
}

}  // namespace pc::host
