/*
 * Checks how a window placement becomes JSON text, how that text is read back, how it is stored on
 * disk and which path is chosen for it. The file test works in its own temporary folder and relies
 * on the order of its steps. The path test, one per platform, changes process-wide environment
 * variables and puts them back at its end.
 */
#include "shell/placement.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace quillet::shell {
namespace {

TEST(Placement, WritesCompactJsonInFieldOrder) {
  EXPECT_EQ(serialize_window_position({-1200, 40, 380, 560}),
            R"({"x":-1200,"y":40,"width":380,"height":560})");
}

TEST(Placement, ReaderIsTolerantButStrictOnValues) {
  struct Case {
    const char* text;
    bool accepted;
  };
  // The number cases pin the ranges: x is signed 32-bit, so 2147483648 is one too many, while
  // width is unsigned, so 4294967295 passes and 4294967296 does not. One missing key or bad value
  // refuses the whole text.
  const Case cases[] = {
      {R"({"x":-1200,"y":40,"width":380,"height":560})", true},
      {" { \"height\" : 560 ,\n\"width\":380, \"y\":40,\"x\":-1200, \"extra\": [1] } ", true},
      {R"({"x":1,"y":2,"width":-3,"height":4})", false},
      {R"({"x":1.5,"y":2,"width":3,"height":4})", false},
      {R"({"x":1,"y":2,"width":3})", false},
      {R"({"x":2147483648,"y":2,"width":3,"height":4})", false},
      {R"({"x":1,"y":2,"width":4294967295,"height":4})", true},
      {R"({"x":1,"y":2,"width":4294967296,"height":4})", false},
      {R"({"x":"1","y":2,"width":3,"height":4})", false},
      {"null", false},
      {"", false},
      {"{\"x\":1,", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_window_position(c.text).has_value(), c.accepted) << c.text;
  EXPECT_EQ(parse_window_position(" { \"height\" : 560 ,\n\"width\":380, \"y\":40,\"x\":-1200 } "),
            (WindowPosition{-1200, 40, 380, 560}));
}

TEST(Placement, SavesAndLoadsCreatingFolders) {
  const auto dir = std::filesystem::temp_directory_path() / "quillet-placement-test";
  // A folder left by an interrupted run could already hold the file, and the first load has to
  // find none.
  std::filesystem::remove_all(dir);
  const auto file = dir / "a" / "halvex" / "window_position.json";
  EXPECT_FALSE(load_window_position(file).has_value());
  save_window_position({10, -20, 400, 600}, file);
  EXPECT_EQ(load_window_position(file), (WindowPosition{10, -20, 400, 600}));
  {
    // Closed before the file is replaced: Windows keeps an open file in place.
    std::ifstream in(file);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, R"({"x":10,"y":-20,"width":400,"height":600})");
  }
  // Every close saves again over the previous placement.
  save_window_position({-1920, 0, 380, 520}, file);
  EXPECT_EQ(load_window_position(file), (WindowPosition{-1920, 0, 380, 520}));
  // The path is copied because concat changes its object in place; it adds no separator, giving
  // window_position.json.tmp beside the target.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(file).concat(".tmp")));
  // A folder in place of the file: the save fails silently.
  std::filesystem::remove(file);
  std::filesystem::create_directories(file);
  save_window_position({1, 2, 3, 4}, file);
  EXPECT_FALSE(load_window_position(file).has_value());
  std::filesystem::remove_all(dir);
}

#ifdef _WIN32
TEST(Placement, PathFollowsTheLocalApplicationDataFolderOrTheWorkingDirectory) {
  const wchar_t* old = _wgetenv(L"LOCALAPPDATA");
  // Copied before the variable changes, as the returned pointer may not keep the old text; later
  // on, old only tells set from unset.
  const std::wstring saved = old ? old : L"";
  // A user name outside the system's ANSI code page must survive intact.
  const std::wstring local = L"C:\\Users\\\u0141ukasz \u017B\u00F3\u0142w \u4E2D\\AppData\\Local";
  _wputenv_s(L"LOCALAPPDATA", local.c_str());
  EXPECT_EQ(get_config_path().wstring(), local + L"\\halvex\\window_position.json");
  // An empty value removes the variable on Windows, so a variable that was unset at the start
  // needs no restoring.
  _wputenv_s(L"LOCALAPPDATA", L"");
  EXPECT_EQ(get_config_path(), std::filesystem::path(".") / "halvex" / "window_position.json");
  if (old) _wputenv_s(L"LOCALAPPDATA", saved.c_str());
}
#else
TEST(Placement, PathFollowsTheDataFolderOrTheWorkingDirectory) {
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  const char* old_home = std::getenv("HOME");
  const std::string saved_xdg = old_xdg ? old_xdg : "";
  const std::string saved_home = old_home ? old_home : "";
  setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(get_config_path(), std::filesystem::path("/data/home/halvex/window_position.json"));
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/player", 1);
  EXPECT_EQ(get_config_path(),
            std::filesystem::path("/home/player/.local/share/halvex/window_position.json"));
  unsetenv("HOME");
  EXPECT_EQ(get_config_path(), std::filesystem::path("./halvex/window_position.json"));
  // Both variables are unset by now, so only those that had a value are put back.
  if (old_xdg) setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
  if (old_home) setenv("HOME", saved_home.c_str(), 1);
}
#endif

}  // namespace
}  // namespace quillet::shell
