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
  std::filesystem::remove_all(dir);
  const auto file = dir / "a" / "halvex" / "window_position.json";
  EXPECT_FALSE(load_window_position(file).has_value());
  EXPECT_TRUE(save_window_position({10, -20, 400, 600}, file).ok());
  EXPECT_EQ(load_window_position(file), (WindowPosition{10, -20, 400, 600}));
  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, R"({"x":10,"y":-20,"width":400,"height":600})");
  // A folder in place of the file: the save fails, with its reason.
  std::filesystem::remove(file);
  std::filesystem::create_directories(file);
  EXPECT_FALSE(save_window_position({1, 2, 3, 4}, file).ok());
  EXPECT_FALSE(load_window_position(file).has_value());
  std::filesystem::remove_all(dir);
}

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
  if (old_xdg) setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
  if (old_home) setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace quillet::shell
