// The placement path on Windows: the local application-data folder, read as
// UTF-16 so that a user name outside the ANSI code page survives intact.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shell/placement.hpp"

namespace quillet::shell {
namespace {

TEST(Placement, PathFollowsTheLocalApplicationDataFolderOrTheWorkingDirectory) {
  const wchar_t* old = _wgetenv(L"LOCALAPPDATA");
  const std::wstring saved = old ? old : L"";
  const std::wstring local = L"C:\\Users\\\u0141ukasz \u017B\u00F3\u0142w \u4E2D\\AppData\\Local";
  _wputenv_s(L"LOCALAPPDATA", local.c_str());
  EXPECT_EQ(get_config_path().wstring(), local + L"\\halvex\\window_position.json");
  _wputenv_s(L"LOCALAPPDATA", L"");
  EXPECT_EQ(get_config_path(), std::filesystem::path(".") / "halvex" / "window_position.json");
  if (old) _wputenv_s(L"LOCALAPPDATA", saved.c_str());
}

}  // namespace
}  // namespace quillet::shell
