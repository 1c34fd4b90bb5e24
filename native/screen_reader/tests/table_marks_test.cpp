// The marks of a calibrated layout found again on a drawn screen: in place,
// moved as a whole, or lost when covered, scaled or gone; and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/registry.hpp"
#include "common/json.hpp"
#include "screen_reader/commands.hpp"
#include "screen_reader/table_marks.hpp"

namespace quillet::screen_reader {
namespace {

// A casino layout of 420 x 180 pixels drawn as blocks of 7 x 7 pixels of
// varied greys (each point's surroundings are its own), on a plain felt,
// shown at (origin_x, origin_y), scaled and partly covered as asked.
class LayoutScreen final : public Screen {
 public:
  int origin_x = 300;
  int origin_y = 200;
  double scale = 1.0;
  Rect cover{};  // screen pixels painted over (another window)

  Rect bounds() override { return {0, 0, 1280, 800}; }
  // Computes every pixel from its screen position at the moment of the call, so a changed origin,
  // scale or cover shows in the next capture, and two overlapping captures agree where they
  // overlap.
  Result<Image> capture(const Rect& area) override {
    Image out(area.width, area.height);
    for (int y = 0; y < area.height; ++y)
      for (int x = 0; x < area.width; ++x) out.at(x, y) = pixel(area.x + x, area.y + y);
    return out;
  }

 private:
  Rgb pixel(int sx, int sy) const {
    // The cover comes first because it hides felt and layout alike. The default cover has zero
    // width and height, so no pixel can satisfy both its bounds.
    if (sx >= cover.x && sy >= cover.y && sx < cover.x + cover.width && sy < cover.y + cover.height)
      return {240, 240, 240};
    // Goes back from screen to layout pixels: at scale 1.1, screen x 360 is 60 / 1.1 = 54.5, so
    // layout column 54.
    const int px = static_cast<int>((sx - origin_x) / scale);
    const int py = static_cast<int>((sy - origin_y) / scale);
    // The left and top edges are tested on the screen position, since the casts round towards
    // zero: at scale 1.1 the pixel just left of the origin would also give column 0.
    if (sx < origin_x || sy < origin_y || px >= 420 || py >= 180) return {12, 70, 40};
    // Mixes the block's column and row into one number, with unsigned wrap-around. The same block
    // gets the same colour in every capture, and the top byte v sets all three channels: v = 200
    // gives (200, 55, 100).
    std::uint32_t h = std::uint32_t(px / 7) * 73856093u ^ std::uint32_t(py / 7) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    const auto v = static_cast<std::uint8_t>(h >> 24);
    return {v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v / 2)};
  }
};

// Calibrated points of the layout drawn at (300, 200): chips, numbers, the doubler.
const std::vector<std::pair<int, int>> kPoints = {{330, 360}, {380, 360}, {320, 230},
                                                  {700, 230}, {700, 340}, {520, 290}};

// Takes a mark at each point through the command and joins the "ok" parts of the replies into the
// text of a JSON array, ready to be put into a locate_table_marks request.
std::string marks_of(const bridge::Registry& registry) {
  std::string list = "[";
  for (const auto& [x, y] : kPoints) {
    const auto reply = registry.call_text(
        "capture_table_mark", "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}");
    EXPECT_TRUE(reply.ok()) << reply.envelope_text();
    if (list.size() > 1) list += ",";
    list += Json::parse(reply.envelope_text())["ok"].dump();
  }
  return list + "]";
}

Json locate(const bridge::Registry& registry, const std::string& marks) {
  return Json::parse(
      registry.call_text("locate_table_marks", "{\"marks\":" + marks + "}").envelope_text());
}

TEST(TableMarks, FoundInPlaceMovedOrLost) {
  LayoutScreen screen;
  const bridge::Registry registry(commands(&screen));
  // Taken once, with the layout at its first place and at scale 1; every case below is searched
  // for with these same marks.
  const std::string marks = marks_of(registry);

  Json found = locate(registry, marks)["ok"];
  EXPECT_EQ(found["status"], "in_place");
  EXPECT_EQ(found["matched"], 6);

  struct Case {
    const char* name;
    int dx, dy;
    double scale;
    Rect cover;
    const char* status;
  };
  // No search distance is given, so the command's default applies: shifts of 37, 23 and -52, -41
  // must be found, 90 must not. Each of the two covers hides two of the six points, which is
  // enough to lose the table.
  const Case cases[] = {
      {"moved right and down", 37, 23, 1.0, {}, "moved"},
      {"moved left and up", -52, -41, 1.0, {}, "moved"},
      {"moved beyond the search", 90, 0, 1.0, {}, "lost"},
      {"zoomed", 0, 0, 1.1, {}, "lost"},
      {"partly covered", 0, 0, 1.0, {650, 200, 200, 200}, "lost"},
      {"moved and partly covered", 10, 5, 1.0, {290, 340, 120, 60}, "lost"},
  };
  for (const Case& c : cases) {
    // All four settings are written for every case, so nothing carries over from the case before.
    screen.origin_x = 300 + c.dx;
    screen.origin_y = 200 + c.dy;
    screen.scale = c.scale;
    screen.cover = c.cover;
    found = locate(registry, marks)["ok"];
    EXPECT_EQ(found["status"], c.status) << c.name;
    if (std::string(c.status) == "moved") {
      EXPECT_EQ(found["dx"], c.dx) << c.name;
      EXPECT_EQ(found["dy"], c.dy) << c.name;
    }
  }
}

TEST(TableMarks, Refusals) {
  LayoutScreen screen;
  const bridge::Registry registry(commands(&screen));
  // Holds the marks of all six points. They are valid, so in the last case only the search
  // distance of 500 can be the reason for the refusal.
  const std::string one = marks_of(registry);
  struct Case {
    std::string args;
    std::string error;
  };
  const Case cases[] = {
      {R"({"marks":[{"x":1,"y":2,"pixels":"00ff"}]})", "a mark's pixels must be 625 bytes"},
      {R"({"marks":[]})", "0 marks is outside the limits 1 to 64"},
      {"{\"marks\":" + one + ",\"search\":500}", "500 is outside the limits 0 to 200"},
  };
  for (const Case& c : cases) {
    const auto reply = registry.call_text("locate_table_marks", c.args);
    EXPECT_FALSE(reply.ok()) << c.args;
    EXPECT_NE(reply.envelope_text().find(c.error), std::string::npos) << reply.envelope_text();
  }
  const auto edge = registry.call_text("capture_table_mark", R"({"x":3,"y":400})");
  EXPECT_FALSE(edge.ok());
  EXPECT_NE(edge.envelope_text().find("too near the screen's edge"), std::string::npos);
  // A registry can be built without a screen; the refusal comes when a command is called.
  const bridge::Registry blind(commands(nullptr));
  EXPECT_NE(blind.call_text("capture_table_mark", R"({"x":300,"y":300})")
                .envelope_text()
                .find("no display"),
            std::string::npos);
}

}  // namespace
}  // namespace quillet::screen_reader
