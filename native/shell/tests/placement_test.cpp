/*
 * Checks the placement code on POSIX against real files in the temporary folder: the JSON text,
 * its tolerant reader, the limits on which files are read, saving by replacement, fitting to
 * monitors and the choice of path. The tests that touch files each use a folder of their own,
 * emptied at the start so that leftovers of a broken-off run do not matter, and removed at the
 * end. Most checks run through tables of cases, and the failing case is named in the message.
 */
#include "shell/placement.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace quillet::shell {
namespace {

// The exact text is compared, so key order and the absence of white space are part of the format.
// The negative x is that of a window on a monitor left of the primary one.
TEST(Placement, WritesCompactJsonInFieldOrder) {
  EXPECT_EQ(serialize_window_position({-1200, 40, 380, 560}),
            R"({"x":-1200,"y":40,"width":380,"height":560})");
}

TEST(Placement, ReaderIsTolerantButStrictOnValues) {
  struct Case {
    const char* text;
    bool accepted;
  };
  // The numbers sit on the edges of the field types: 2147483648 is one more than an int32 x can
  // hold, 4294967295 is the largest uint32 width and 4294967296 the first that is too large.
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
  // The keys come in reverse order, which shows that values are matched by name and not by
  // position.
  EXPECT_EQ(parse_window_position(" { \"height\" : 560 ,\n\"width\":380, \"y\":40,\"x\":-1200 } "),
            (WindowPosition{-1200, 40, 380, 560}));
}

TEST(Placement, SavesAndLoadsCreatingFolders) {
  const auto dir = std::filesystem::temp_directory_path() / "quillet-placement-test";
  std::filesystem::remove_all(dir);
  const auto file = dir / "a" / "halvex" / "window_position.json";
  // Not even the folders exist yet; loading gives nothing, and the save that follows has to create
  // them.
  EXPECT_FALSE(load_window_position(file).has_value());
  EXPECT_TRUE(save_window_position({10, -20, 400, 600}, file).ok());
  EXPECT_EQ(load_window_position(file), (WindowPosition{10, -20, 400, 600}));
  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, R"({"x":10,"y":-20,"width":400,"height":600})");
  // A folder in place of the file: the save fails, with its reason.
  std::filesystem::remove(file);
  // A file cannot be renamed over a folder, so the save gets as far as its last step and fails
  // there.
  std::filesystem::create_directories(file);
  EXPECT_FALSE(save_window_position({1, 2, 3, 4}, file).ok());
  EXPECT_FALSE(load_window_position(file).has_value());
  std::filesystem::remove_all(dir);
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is a temporary that closes at the end of the statement, so the content is in the file
// when the function returns.
void write_text(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

TEST(Placement, OnlyASmallRegularFileIsReadAndNothingBlocks) {
  const auto dir = std::filesystem::temp_directory_path() / "quillet-placement-read-test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string valid = R"({"x":10,"y":20,"width":400,"height":600})";

  const auto regular = dir / "regular.json";
  write_text(regular, valid);
  const auto fifo = dir / "fifo.json";
  // Nobody opens the writing end, so a blocking open for reading would wait here without end.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto link = dir / "link.json";
  std::filesystem::create_symlink(regular, link);
  const auto large = dir / "large.json";
  // Trailing spaces keep the JSON valid, so size alone can be the reason for refusing this file.
  // The next one is padded to exactly the limit and must still be read.
  write_text(large, valid + std::string(kMaxPlacementBytes, ' '));
  const auto at_limit = dir / "at-limit.json";
  write_text(at_limit, valid + std::string(kMaxPlacementBytes - valid.size(), ' '));
  const auto folder = dir / "folder.json";
  std::filesystem::create_directories(folder);

  struct Case {
    std::filesystem::path file;
    std::string reason;  // empty: read
  };
  const Case cases[] = {
      {regular, ""},
      {at_limit, ""},
      {dir / "absent.json", std::string(kNoPlacementFile)},
      {fifo, "not a regular file"},
      {folder, "not a regular file"},
      {link, "a symbolic link, not followed"},
      {large, "larger than 65536 bytes"},
  };
  // A steady clock, so that a change of the system time cannot disturb the measurement.
  const auto start = std::chrono::steady_clock::now();
  for (const auto& c : cases) {
    const auto read = read_window_position(c.file);
    SCOPED_TRACE(c.file.string());
    if (c.reason.empty()) {
      // Must stop the test on failure, because value() is asked for next.
      ASSERT_TRUE(read.ok()) << read.error();
      EXPECT_EQ(read.value(), (WindowPosition{10, 20, 400, 600}));
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error(), c.reason);
      // Goes through the reader a second time, so the FIFO is opened twice within the time limit
      // below.
      EXPECT_FALSE(load_window_position(c.file).has_value());
    }
  }
  // Generous for a handful of tiny files, yet short enough to show up any waiting.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  std::filesystem::remove_all(dir);
}

TEST(Placement, SaveNeverWritesThroughALinkPlantedBesideTheFile) {
  const auto dir = std::filesystem::temp_directory_path() / "quillet-placement-save-test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto file = dir / "window_position.json";
  const auto victim = dir / "victim.txt";
  write_text(victim, "keep me");
  // The fixed temporary name an earlier version wrote through.
  std::filesystem::create_symlink(victim, std::filesystem::path(file).concat(".tmp"));

  // Writing through the link would replace the victim's text. The save picks a fresh temporary
  // name, so the link is neither used nor removed.
  ASSERT_TRUE(save_window_position({1, 2, 300, 400}, file).ok());
  EXPECT_EQ(read_text(victim), "keep me");
  EXPECT_EQ(read_text(file), R"({"x":1,"y":2,"width":300,"height":400})");
  // The rename puts a regular file in place, not a link to one.
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  // Nothing left behind but the file, the planted link and the victim.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator{}),
            3);
  std::filesystem::remove_all(dir);
}

TEST(Placement, RestoredRectangleFitsTheWorkAreaOfAConnectedMonitor) {
  const std::vector<WorkArea> one = {{0, 0, 1280, 800}};
  // The left monitor lies at negative x and is listed first, so choosing the right one is not a
  // matter of taking the first entry.
  const std::vector<WorkArea> two = {{-1280, 0, 1280, 1024}, {0, 0, 1920, 1080}};
  struct Case {
    WindowPosition saved;
    std::vector<WorkArea> areas;
    std::optional<WindowPosition> restored;
  };
  // The window at 5000,5000 overlaps nothing and is pulled to the far corner: 1280 - 380 = 900 and
  // 800 - 520 = 280. The one at x 1800 shares a strip 120 wide with the right monitor and none
  // with the left, so it moves to 1920 - 380 = 1540. The oversized one shrinks to the whole work
  // area.
  const Case cases[] = {
      {{100, 50, 380, 520}, one, WindowPosition{100, 50, 380, 520}},
      {{0, 0, 40000, 40000}, one, WindowPosition{0, 0, 1280, 800}},
      {{5000, 5000, 380, 520}, one, WindowPosition{900, 280, 380, 520}},
      {{-3000, -50, 380, 520}, one, WindowPosition{0, 0, 380, 520}},
      {{-1200, 40, 380, 560}, two, WindowPosition{-1200, 40, 380, 560}},
      {{1800, 40, 380, 560}, two, WindowPosition{1540, 40, 380, 560}},
      {{-1200, 40, 380, 560}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_to_work_areas(c.saved, c.areas), c.restored)
        << c.saved.x << "," << c.saved.y << " " << c.saved.width << "x" << c.saved.height;
  }
}

TEST(Placement, PathFollowsTheDataFolderOrTheWorkingDirectory) {
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  const char* old_home = std::getenv("HOME");
  // Copies, because the pointers from getenv may no longer hold once setenv or unsetenv has run.
  const std::string saved_xdg = old_xdg ? old_xdg : "";
  const std::string saved_home = old_home ? old_home : "";
  setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(get_config_path(), std::filesystem::path("/data/home/halvex/window_position.json"));
  // XDG_DATA_HOME comes first, so it has to go before HOME can decide.
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/player", 1);
  EXPECT_EQ(get_config_path(),
            std::filesystem::path("/home/player/.local/share/halvex/window_position.json"));
  // With both variables gone, only the working directory is left.
  unsetenv("HOME");
  EXPECT_EQ(get_config_path(), std::filesystem::path("./halvex/window_position.json"));
  // Puts back only what was set before, so a variable that was absent does not return as an empty
  // one.
  if (old_xdg) setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
  if (old_home) setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace quillet::shell
