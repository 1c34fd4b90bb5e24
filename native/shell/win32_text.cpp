/*
 * Converts strings between UTF-8 and UTF-16 with paired system calls, the first measuring and the
 * second filling, and looks up two folders. A failed conversion yields an empty string. Buffers
 * the system allocated are freed here once copied.
 */
#include "shell/win32_text.hpp"

// Other Windows headers after windows.h.
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace quillet::shell::win32 {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // The explicit source length keeps a terminating zero out of the count, so nothing is trimmed
  // afterwards.
  std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // Length -1 makes n count the terminator: "abc" gives 4. At least 1 keeps the resize below from
  // underflowing when n is 0.
  std::string out(static_cast<std::size_t>(std::max(n, 1)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::string take_string(LPWSTR text) {
  std::string out = narrow(text);
  CoTaskMemFree(text);
  return out;
}

std::string hresult_text(HRESULT hr) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(hr));
  return buffer;
}

std::filesystem::path executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A truncated path returns the full buffer size, so equality means retry with 520 after 260.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path();
}

std::filesystem::path downloads_folder() {
  PWSTR folder = nullptr;
  std::filesystem::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &folder)))
    out = folder;
  // Freed on failure too; null is harmless.
  CoTaskMemFree(folder);
  if (out.empty()) {
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE")) out = std::filesystem::path(profile);
  }
  return out;
}

}  // namespace quillet::shell::win32
