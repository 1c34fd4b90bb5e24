// The screen reading commands on a drawn screen: replies, the order of a
// strip, and the refusals of areas that cannot be read.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "bridge/registry.hpp"
#include "fakes.hpp"
#include "screen_reader/commands.hpp"

namespace quillet::screen_reader {
namespace {

using namespace testing;

// Three cells 40 x 30 side by side at (100, 50): red, black, green.
Image three_cells() {
  Image strip(120, 30, kWhite);
  const Rgb grounds[] = {kRed, kBlack, kGreen};
  for (int i = 0; i < 3; ++i) {
    const Image c = cell(grounds[i], kWhite);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) strip.at(40 * i + x, y) = c.at(x, y);
  }
  return strip;
}

TEST(ScreenCommands, ReadOneResultAndAStripInScreenOrder) {
  PictureScreen screen(three_cells());
  ScriptedRecogniser recogniser({"3", "3", "26", "26", "0", "0"}, 0.87654);
  const bridge::Registry registry(commands(&screen, &recogniser));

  EXPECT_EQ(
      registry
          .call_text("read_screen_strip", R"({"x":100,"y":50,"width":120,"height":30,"count":3})")
          .envelope_text(),
      R"({"ok":[{"number":3,"confidence":0.877,"colour":"red","text":"3"},)"
      R"({"number":26,"confidence":0.877,"colour":"black","text":"26"},)"
      R"({"number":0,"confidence":0.877,"colour":"green","text":"0"}]})");
  // A green number read twice on a black cell is no reading.
  EXPECT_EQ(registry.call_text("read_screen_number", R"({"x":141,"y":50,"width":38,"height":30})")
                .envelope_text(),
            R"({"ok":{"number":null,"confidence":0.0,"colour":"black","text":"0"}})");
  EXPECT_EQ(screen.captured.size(), 2u);
  EXPECT_EQ(recogniser.calls(), 8u);
  // A picture seen before is not recognised again.
  registry.call_text("read_screen_strip", R"({"x":100,"y":50,"width":120,"height":30,"count":3})");
  EXPECT_EQ(recogniser.calls(), 8u);
}

TEST(ScreenCommands, RefusedAreasAreNeverCaptured) {
  PictureScreen screen(three_cells());
  ScriptedRecogniser recogniser({"3"});
  const bridge::Registry registry(commands(&screen, &recogniser));
  const bridge::Registry no_screen(commands(nullptr, &recogniser));
  struct Case {
    const bridge::Registry& table;
    const char* command;
    const char* args;
    const char* error;
  } cases[] = {
      {registry, "read_screen_number", R"({"x":0,"y":0,"width":7,"height":30})",
       "The area is too small: 7 x 30 pixels, at least 8 x 8"},
      {registry, "read_screen_number", R"({"x":0,"y":0,"width":-40,"height":30})",
       "The area is too small: -40 x 30 pixels, at least 8 x 8"},
      {registry, "read_screen_number", R"({"x":0,"y":0,"width":2001,"height":30})",
       "The area is too large: 2001 x 30 pixels, at most 2000 x 400 and 400000 pixels in all"},
      {registry, "read_screen_number", R"({"x":0,"y":0,"width":1100,"height":400})",
       "The area is too large: 1100 x 400 pixels, at most 2000 x 400 and 400000 pixels in all"},
      {registry, "read_screen_number", R"({"x":1250,"y":10,"width":40,"height":30})",
       "The area (1250, 10) 40 x 30 is not entirely on the screen, which spans (0, 0) 1280 x 800"},
      {registry, "read_screen_number", R"({"x":-1,"y":10,"width":40,"height":30})",
       "The area (-1, 10) 40 x 30 is not entirely on the screen, which spans (0, 0) 1280 x 800"},
      {registry, "read_screen_number",
       R"({"x":2147483647,"y":2147483647,"width":2000,"height":200})",
       "The area (2147483647, 2147483647) 2000 x 200 is not entirely on the screen, which spans "
       "(0, 0) 1280 x 800"},
      {no_screen, "read_screen_number", R"({"x":0,"y":0,"width":40,"height":30})",
       "Screen reading is not available: no display"},
      {registry, "read_screen_strip", R"({"x":0,"y":0,"width":40,"height":30,"count":0})",
       "invalid args `count` for command `read_screen_strip`: 0 is outside the limits 1 to 20"},
      {registry, "read_screen_strip", R"({"x":0,"y":0,"width":400,"height":30,"count":21})",
       "invalid args `count` for command `read_screen_strip`: 21 is outside the limits 1 to 20"},
      {registry, "read_screen_strip", R"({"x":0,"y":0,"width":60,"height":30,"count":8})",
       "The cells are too small: 60 pixels across 8 cells, at least 8 pixels a cell"},
      {registry, "read_screen_number", R"({"x":0,"y":0,"width":40})",
       "command read_screen_number missing required key height"},
  };
  for (const auto& c : cases) {
    const auto reply = c.table.call_text(c.command, c.args);
    ASSERT_FALSE(reply.ok()) << c.args;
    EXPECT_EQ(reply.error(), c.error);
  }
  EXPECT_TRUE(screen.captured.empty());
  EXPECT_EQ(recogniser.calls(), 0u);
}

// Recognition takes time: each call moves the clock on by `step`.
class SlowRecogniser final : public Recogniser {
 public:
  SlowRecogniser(Recogniser& inner, std::chrono::milliseconds step) : inner_(inner), step_(step) {}
  Recognised read_digits(const Gray& line) override {
    now += step_;
    return inner_.read_digits(line);
  }
  std::chrono::steady_clock::time_point now{};

 private:
  Recogniser& inner_;
  std::chrono::milliseconds step_;
};

// A strip whose cells all changed is read over several calls, each stopping
// once its time is spent (after one cell at least); the cells skipped say so
// and are read first by the next call.
TEST(ScreenCommands, AStripCallStopsRecognisingWhenItsTimeIsSpent) {
  PictureScreen screen(three_cells());
  ScriptedRecogniser scripted({"3", "3", "26", "26", "0", "0"}, 0.9);
  SlowRecogniser recogniser(scripted, kReadBudget / 2 + std::chrono::milliseconds(1));
  const bridge::Registry registry(commands(&screen, &recogniser, [&] { return recogniser.now; }));
  const std::string strip = R"({"x":100,"y":50,"width":120,"height":30,"count":3})";
  const std::string red = R"({"number":3,"confidence":0.9,"colour":"red","text":"3"})";
  const std::string black = R"({"number":26,"confidence":0.9,"colour":"black","text":"26"})";
  const std::string green = R"({"number":0,"confidence":0.9,"colour":"green","text":"0"})";
  auto skipped = [](const char* colour) {
    return std::string(R"({"number":null,"confidence":0.0,"colour":")") + colour +
           R"(","text":"","skipped":true})";
  };
  EXPECT_EQ(registry.call_text("read_screen_strip", strip).envelope_text(),
            "{\"ok\":[" + red + "," + skipped("black") + "," + skipped("green") + "]}");
  EXPECT_EQ(scripted.calls(), 2u);
  EXPECT_EQ(registry.call_text("read_screen_strip", strip).envelope_text(),
            "{\"ok\":[" + red + "," + black + "," + skipped("green") + "]}");
  EXPECT_EQ(scripted.calls(), 4u);
  const std::string whole = "{\"ok\":[" + red + "," + black + "," + green + "]}";
  EXPECT_EQ(registry.call_text("read_screen_strip", strip).envelope_text(), whole);
  EXPECT_EQ(registry.call_text("read_screen_strip", strip).envelope_text(), whole);
  EXPECT_EQ(scripted.calls(), 6u);
}

// A cell the recogniser cannot read is given up when the time is spent, and
// is not kept as unreadable: the next call, which reads it first, reads it
// whole.
TEST(ScreenCommands, AStripCallStopsReadingACellWhenItsTimeIsSpent) {
  PictureScreen screen(three_cells());
  ScriptedRecogniser scripted({"3", "3", ""});
  SlowRecogniser recogniser(scripted, std::chrono::milliseconds(10));
  const bridge::Registry registry(commands(&screen, &recogniser, [&] { return recogniser.now; }));
  const std::string strip = R"({"x":100,"y":50,"width":120,"height":30,"count":3})";
  const std::string red = R"({"number":3,"confidence":0.9,"colour":"red","text":"3"})";
  auto skipped = [](const char* colour) {
    return std::string(R"({"number":null,"confidence":0.0,"colour":")") + colour +
           R"(","text":"","skipped":true})";
  };
  // The red cell at 0 to 20 ms, the black one from 20 ms until 85 ms.
  EXPECT_EQ(registry.call_text("read_screen_strip", strip).envelope_text(),
            "{\"ok\":[" + red + "," + skipped("black") + "," + skipped("green") + "]}");
  EXPECT_EQ(scripted.calls(), 2u + 7u);
  // The black cell in all its eleven pictures, then no time for the green one.
  const std::string unread = R"({"number":null,"confidence":0.0,"colour":"black","text":""})";
  EXPECT_EQ(registry.call_text("read_screen_strip", strip).envelope_text(),
            "{\"ok\":[" + red + "," + unread + "," + skipped("green") + "]}");
  EXPECT_EQ(scripted.calls(), 2u + 7u + 11u);
}

TEST(ScreenCommands, AFailedCaptureIsReported) {
  PictureScreen screen(three_cells(), /*refuse=*/true);
  ScriptedRecogniser recogniser({"3"});
  const bridge::Registry registry(commands(&screen, &recogniser));
  EXPECT_EQ(registry.call_text("read_screen_number", R"({"x":100,"y":50,"width":40,"height":30})")
                .error(),
            "Cannot capture the screen area (100, 50) 40 x 30: the X server refused the capture");
}

}  // namespace
}  // namespace quillet::screen_reader
