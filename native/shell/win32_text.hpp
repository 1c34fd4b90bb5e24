#pragma once
// Text and path helpers of the Windows shell: UTF-8 and UTF-16, strings the
// system allocated, HRESULTs as text, and the folders the shell uses.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace quillet::shell::win32 {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring widen(std::string_view text);

// A zero-terminated UTF-16 string to UTF-8 (empty for null); unpaired
// surrogates become U+FFFD.
std::string narrow(const wchar_t* text);

// A string allocated with CoTaskMemAlloc (by the web view), as UTF-8; frees it.
std::string take_string(LPWSTR text);

// "0x80004005".
std::string hresult_text(HRESULT hr);

// The folder of the running executable (empty when unknown).
std::filesystem::path executable_folder();

// The user's Downloads folder, created if need be; the profile folder when
// it has none.
std::filesystem::path downloads_folder();

}  // namespace quillet::shell::win32
