/*
 * Answers four desktop commands by capturing part of the screen and turning the pixels into JSON:
 * two read numbers and colours, two record small grey pictures of points and find them again. Both
 * `commands` overloads build one shared Reader, and every handler they return holds it, so cached
 * readings and skipped cells carry over from one call to the next. A request is checked first,
 * then the Reader's lock is taken, and only then is the screen captured. Refusals and failed
 * captures come back as Reply::failure, while badly formed marks are thrown as DecodeError before
 * their handler's work begins.
 */
#include "screen_reader/commands.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/numeric.hpp"
#include "screen_reader/reader.hpp"
#include "screen_reader/table_marks.hpp"

namespace quillet::screen_reader {
namespace {

using bridge::Args;
using bridge::Reply;

// Position first, then size, for the error texts: {10, 20, 300, 40} gives "(10, 20) 300 x 40".
std::string area_text(const Rect& r) {
  std::string out = "(";
  out += std::to_string(r.x);
  out += ", ";
  out += std::to_string(r.y);
  out += ") ";
  out += std::to_string(r.width);
  out += " x ";
  out += std::to_string(r.height);
  return out;
}

// What the commands share: the screen and the recogniser, opened once. One
// reading at a time: the recogniser keeps state between calls.
struct Reader {
  // Not owned. Null means no display, so each command tests it before using it.
  Screen* screen = nullptr;
  Recogniser* recogniser = nullptr;  // given, or owned below once opened
  std::unique_ptr<Recogniser> owned;
  // Held from the capture to the end of the reading, because `recent`, `skipped` and the
  // recogniser are all changed on the way. Code that touches them must hold it too.
  std::mutex busy;
  // Readings of recent pictures by their pixels: a screen that has not
  // changed since the last poll is not recognised again.
  std::unordered_map<std::uint64_t, Reading> recent;
  // Left empty for the real steady clock. A caller that supplies one controls when the strip's
  // time limits run out.
  std::function<std::chrono::steady_clock::time_point()> clock;
  // Strip cells whose time ran out, by their position: read first next time.
  std::vector<int> skipped;

  std::chrono::steady_clock::time_point now() const {
    return clock ? clock() : std::chrono::steady_clock::now();
  }

  // The pointer goes into `recent` and stays good until `read` clears the map, so copy the reading
  // before the next call to `read`.
  const Reading* known(const Image& cell) const {
    const auto found = recent.find(fingerprint(cell));
    return found == recent.end() ? nullptr : &found->second;
  }

  // A reading cut short by `time_up` is not kept.
  Reading read(const Image& cell, const std::function<bool()>& time_up) {
    // Needs `recogniser` to be set unless the picture is already known, so `open_recogniser` has
    // to succeed first.
    if (const Reading* seen = known(cell)) return *seen;
    Reading reading = read_cell(cell, *recogniser, time_up);
    if (!reading.finished) return reading;
    // Bounds the memory by dropping everything at 512 readings. Clearing comes before the insert,
    // so the reading returned below is the one just stored.
    if (recent.size() >= 512) recent.clear();
    return recent.emplace(fingerprint(cell), std::move(reading)).first->second;
  }

  // FNV-1a over the size and the pixels.
  static std::uint64_t fingerprint(const Image& image) {
    std::uint64_t h = 1469598103934665603ULL;
    auto mix = [&h](std::uint64_t byte) {
      h ^= byte;
      h *= 1099511628211ULL;
    };
    // The size is part of the key because the pixels are one flat run: a 4 x 4 and an 8 x 2
    // picture of the same colour would otherwise hash alike.
    mix(std::uint64_t(image.width));
    mix(std::uint64_t(image.height));
    for (const Rgb& p : image.pixels) {
      mix(p.r);
      mix(p.g);
      mix(p.b);
    }
    return h;
  }

  // Opens the system recogniser at the first need and hands back the same one afterwards. A
  // failure fills `why` and leaves `recogniser` null, so the next reading tries to open it again.
  Recogniser* open_recogniser(std::string& why) {
    if (recogniser != nullptr) return recogniser;
    auto opened = open_system_recogniser();
    if (!opened.ok()) {
      why = opened.error();
      return nullptr;
    }
    // `owned` keeps the object alive and `recogniser` is the plain pointer used everywhere,
    // whether the object was opened here or given by the caller.
    owned = std::move(opened.value());
    recogniser = owned.get();
    return recogniser;
  }
};

// A missing number or colour is written as null rather than left out, so these four keys are
// present in every reply. `read_area` adds "skipped" to the unfinished ones.
Json reading_json(const Reading& r) {
  Json out = Json::object();
  out["number"] = r.number ? Json(*r.number) : Json(nullptr);
  out["confidence"] = round_dp(r.confidence, 3);
  out["colour"] = r.colour ? Json(std::string(colour_name(*r.colour))) : Json(nullptr);
  out["text"] = r.text;
  return out;
}

Rect area_of(const Args& args) {
  return {args.required<std::int32_t>("x"), args.required<std::int32_t>("y"),
          args.required<std::int32_t>("width"), args.required<std::int32_t>("height")};
}

// The size limits, then the screen: an empty reason when the area can be read.
std::string refuse_area(const Rect& area, Screen* screen) {
  // Size comes before the display test, so a wrong size is reported even on a machine without a
  // display.
  if (area.width < kMinSide || area.height < kMinSide) {
    return "The area is too small: " + std::to_string(area.width) + " x " +
           std::to_string(area.height) + " pixels, at least " + std::to_string(kMinSide) + " x " +
           std::to_string(kMinSide);
  }
  // The product matters as well as the sides: 2000 x 200 is exactly 400000 and passes, while 2000
  // x 400 keeps to both side limits and is refused.
  if (area.width > kMaxWidth || area.height > kMaxHeight ||
      std::int64_t(area.width) * area.height > kMaxArea) {
    return "The area is too large: " + std::to_string(area.width) + " x " +
           std::to_string(area.height) + " pixels, at most " + std::to_string(kMaxWidth) + " x " +
           std::to_string(kMaxHeight) + " and " + std::to_string(kMaxArea) + " pixels in all";
  }
  if (screen == nullptr) return "Screen reading is not available: no display";
  const Rect b = screen->bounds();
  // Added in 64 bits, since x is any 32-bit value and x + width could overflow an int. The far
  // edges are exclusive: on a screen spanning 0 to 1920, x 1900 with width 20 ends at 1920 and
  // passes, width 21 does not.
  const std::int64_t right = std::int64_t(area.x) + area.width;
  const std::int64_t bottom = std::int64_t(area.y) + area.height;
  if (area.x < b.x || area.y < b.y || right > std::int64_t(b.x) + b.width ||
      bottom > std::int64_t(b.y) + b.height) {
    return "The area " + area_text(area) + " is not entirely on the screen, which spans " +
           area_text(b);
  }
  return {};
}

// The colour of a result where digits show, else of the plain background.
std::string area_colour(const Image& area) {
  const Image image = focus(area);
  // Digits decide first, because black digits on a light ground count as black. Without a result
  // colour the background's tone is named, and a plain light area ends up as "none".
  if (const auto colour = result_colour(find_ink(image))) return std::string(colour_name(*colour));
  switch (classify(background_of(image))) {
    case Tone::Red:
      return "red";
    case Tone::Green:
      return "green";
    case Tone::Black:
      return "black";
    default:
      return "none";
  }
}

// Captures the area and reads each of its `cells` (1 for a single result).
Reply read_area(Reader& reader, const Rect& area, int cells, bool as_list) {
  // Checked before the lock, so a request that is bound to be refused does not wait for a reading
  // in progress.
  if (std::string refusal = refuse_area(area, reader.screen); !refusal.empty())
    return Reply::failure(refusal);
  std::lock_guard lock(reader.busy);
  auto captured = reader.screen->capture(area);
  if (!captured.ok())
    return Reply::failure("Cannot capture the screen area " + area_text(area) + ": " +
                          captured.error());
  const Image& image = captured.value();
  // The strip is cut at rounded positions, so cells may differ by a pixel: 100 pixels in 3 cells
  // are cut at 33 and 67, giving 33, 34 and 33. A single result is the whole picture, and `cells`
  // is not used.
  const std::vector<Image> parts = as_list ? split_strip(image, cells) : std::vector<Image>{image};

  std::string why;
  // Opened after the capture on purpose: if it fails, the pictures are there for the colours in
  // the error text.
  Recogniser* recogniser = reader.open_recogniser(why);
  if (recogniser == nullptr) {
    // The capture and the colours still work: say what was seen.
    std::string colours;
    for (const Image& part : parts) {
      if (!colours.empty()) colours += ", ";
      colours += area_colour(part);
    }
    return Reply::failure("Text recognition is not available: " + why +
                          " (colours seen: " + colours + ")");
  }
  // A single area is read without a time limit and leaves `skipped` as the last strip call set it.
  if (!as_list) return Reply::success(reading_json(reader.read(parts.front(), {})));

  // Pictures read before cost nothing; the others are read while time is
  // left, those skipped by the last call first, then in screen order. The
  // first of them is read whole, so that each call reads one at least.
  const auto started = reader.now();
  // Measured from the start of the loop, not of the cell: a cell begun at 45 ms is cut at 85 ms,
  // not at 130. It refers to locals of this call, so it must not be kept beyond it.
  const std::function<bool()> time_up = [&] { return reader.now() - started >= kReadLimit; };
  const int n = static_cast<int>(parts.size());
  std::vector<int> order;
  // The positions may come from a strip with more cells, hence the test against n. With 5 cells
  // and 3 and 4 skipped last time, the order becomes 3, 4, 0, 1, 2.
  for (int i : reader.skipped)
    if (i < n) order.push_back(i);
  for (int i = 0; i < n; ++i)
    if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
  bool begun = false;
  // Filled by position, so the reply is in screen order whatever order the cells were read in.
  std::vector<Json> replies(parts.size());
  // Emptied only once `order` has taken its positions; the loop then collects those left over by
  // this call.
  reader.skipped.clear();
  for (int i : order) {
    const Image& part = parts[std::size_t(i)];
    const Reading* seen = reader.known(part);
    Reading reading;
    if (seen != nullptr) {
      // A known picture costs no recognition, so it leaves `begun` alone and the first new cell is
      // still read whole.
      reading = *seen;
    } else if (!begun) {
      reading = reader.read(part, {});
      begun = true;
    } else if (reader.now() - started < kReadBudget) {
      reading = reader.read(part, time_up);
    } else {
      // Out of time: the colour comes from the pixels alone, so it is still reported although the
      // recogniser is not run.
      reading.colour = result_colour(find_ink(focus(part)));
      reading.finished = false;
    }
    replies[std::size_t(i)] = reading_json(reading);
    // True both for cells not begun and for one cut short by `time_up`. Neither is in the cache,
    // so both need another turn.
    if (!reading.finished) {
      replies[std::size_t(i)]["skipped"] = true;
      reader.skipped.push_back(i);
    }
  }
  Json list = Json::array();
  for (Json& reply : replies) list.push_back(std::move(reply));
  return Reply::success(std::move(list));
}

}  // namespace

// The `marks` argument of `locate_table_marks`: 1 to kMarkMaxCount marks {x, y, pixels}.
struct MarkList {
  std::vector<TableMark> marks;
};

// Runs while the arguments are decoded, so `locate_table_marks` receives a list that has passed
// these checks.
MarkList decode_record(const InputJson& value, bridge::RecordTag<MarkList>) {
  if (!value.is_array()) throw bridge::DecodeError("invalid type: expected a sequence of marks");
  // Refusing an empty list here is what lets `marks_area` take the first mark without looking.
  if (value.empty() || value.size() > std::size_t(kMarkMaxCount)) {
    throw bridge::DecodeError(std::to_string(value.size()) + " marks is outside the limits 1 to " +
                              std::to_string(kMarkMaxCount));
  }
  MarkList list;
  for (const InputJson& item : value) {
    const bridge::RecordReader r(item, {"x", "y", "pixels"});
    auto grey = mark_from_hex(bridge::decode_text(r.field("pixels")));
    if (!grey) {
      throw bridge::DecodeError("a mark's pixels must be " + std::to_string(kMarkSide * kMarkSide) +
                                " bytes in hexadecimal");
    }
    list.marks.push_back(
        {bridge::decode_int32(r.field("x")), bridge::decode_int32(r.field("y")), std::move(*grey)});
  }
  return list;
}

namespace {

// The smallest screen rectangle holding every mark with `margin` pixels round
// it, cut to the screen.
Rect marks_area(const std::vector<TableMark>& marks, int margin, const Rect& bounds) {
  // Starts from the first mark, so the list must not be empty.
  int left = marks.front().x, right = left, top = marks.front().y, bottom = top;
  for (const TableMark& m : marks) {
    left = std::min(left, m.x);
    right = std::max(right, m.x);
    top = std::min(top, m.y);
    bottom = std::max(bottom, m.y);
  }
  // Worked in 64 bits because a mark's position is any 32-bit value. The right and bottom ends are
  // exclusive, hence the + 1: marks at x 100 and 300 with margin 10 give 90 to 311, a width of
  // 221.
  const std::int64_t x0 = std::max<std::int64_t>(bounds.x, std::int64_t(left) - margin);
  const std::int64_t y0 = std::max<std::int64_t>(bounds.y, std::int64_t(top) - margin);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(bounds.x) + bounds.width,
                                                 std::int64_t(right) + margin + 1);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t(bounds.y) + bounds.height,
                                                 std::int64_t(bottom) + margin + 1);
  // No overlap with the screen: marks at x -500 with margin 10 end at -489, left of a screen
  // starting at 0. The caller takes the empty rectangle as nothing to capture.
  if (x1 <= x0 || y1 <= y0) return {};
  return {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

// Largest screen area searched for the marks.
constexpr std::int64_t kMarksMaxArea = 6'000'000;

Reply capture_table_mark(Reader& reader, int x, int y) {
  if (reader.screen == nullptr)
    return Reply::failure("Screen capture is not available: no display");
  const Rect area{x - kMarkHalf, y - kMarkHalf, kMarkSide, kMarkSide};
  const Rect b = reader.screen->bounds();
  if (area.x < b.x || area.y < b.y || area.x + area.width > b.x + b.width ||
      area.y + area.height > b.y + b.height) {
    return Reply::failure("The point (" + std::to_string(x) + ", " + std::to_string(y) +
                          ") is too near the screen's edge or off it: the screen spans " +
                          area_text(b));
  }
  std::lock_guard lock(reader.busy);
  auto captured = reader.screen->capture(area);
  if (!captured.ok()) return Reply::failure("Cannot capture the screen: " + captured.error());
  Json out = Json::object();
  // The reply has the same three fields that `decode_record` reads, so it can be passed back as
  // one of the `marks`.
  out["x"] = x;
  out["y"] = y;
  // The capture starts kMarkHalf left of and above the point, so the point itself lies at
  // (kMarkHalf, kMarkHalf) in it.
  out["pixels"] = to_hex(mark_pixels(captured.value(), kMarkHalf, kMarkHalf));
  return Reply::success(std::move(out));
}

Reply locate_table_marks(Reader& reader, const MarkList& list, int search) {
  if (search < 0 || search > kMarkSearchMax) {
    return Reply::failure(
        "invalid args `search` for command `locate_table_marks`: " + std::to_string(search) +
        " is outside the limits 0 to " + std::to_string(kMarkSearchMax));
  }
  if (reader.screen == nullptr)
    return Reply::failure("Screen capture is not available: no display");
  // The margin is half a mark plus the search distance, so a mark shifted by up to `search` pixels
  // still lies wholly in the capture, unless the screen's edge cuts it.
  const Rect area = marks_area(list.marks, kMarkHalf + search, reader.screen->bounds());
  // Tested after the cut to the screen, so only the visible part counts. An area of 3000 x 2000 is
  // exactly the limit and passes.
  if (std::int64_t(area.width) * area.height > kMarksMaxArea) {
    return Reply::failure("The marks are spread over " + std::to_string(area.width) + " x " +
                          std::to_string(area.height) + " pixels, at most " +
                          std::to_string(kMarksMaxArea) + " pixels in all");
  }
  TableLocation found;
  // Set here for the case where no part of the area is on the screen: the search is then left out
  // and the reply still tells how many marks were asked for.
  found.total = static_cast<int>(list.marks.size());
  if (area.width > 0 && area.height > 0) {
    std::lock_guard lock(reader.busy);
    auto captured = reader.screen->capture(area);
    if (!captured.ok()) return Reply::failure("Cannot capture the screen: " + captured.error());
    // The area's corner goes along because the marks are in screen coordinates while the captured
    // pixels count from 0.
    found = locate_marks(list.marks, captured.value(), area.x, area.y, search);
  }
  Json out = Json::object();
  out["status"] = std::string(status_name(found.status));
  out["dx"] = found.dx;
  out["dy"] = found.dy;
  out["matched"] = found.matched;
  out["total"] = found.total;
  return Reply::success(std::move(out));
}

// Each handler keeps its own shared_ptr copy, so the Reader lives as long as any of the commands
// does.
std::vector<bridge::Command> make_commands(const std::shared_ptr<Reader>& reader) {
  return {
      {.name = "read_screen_number",
       .handler =
           [reader](const Args& args) { return read_area(*reader, area_of(args), 1, false); },
       .uses_desktop = true},
      {.name = "read_screen_strip",
       .handler =
           [reader](const Args& args) {
             const Rect area = area_of(args);
             const auto count = args.required<std::int32_t>("count");
             // Must come before the division below, which a count of 0 would break.
             if (count < 1 || count > kMaxCells) {
               return Reply::failure("invalid args `count` for command `read_screen_strip`: " +
                                     std::to_string(count) + " is outside the limits 1 to " +
                                     std::to_string(kMaxCells));
             }
             // Whole-number division: 159 pixels in 20 cells give 7 and are refused, 160 give 8
             // and pass. An area narrower than kMinSide is left to `refuse_area`, whose message
             // speaks of the area instead of the cells.
             if (area.width >= kMinSide && area.width / count < kMinSide) {
               return Reply::failure("The cells are too small: " + std::to_string(area.width) +
                                     " pixels across " + std::to_string(count) +
                                     " cells, at least " + std::to_string(kMinSide) +
                                     " pixels a cell");
             }
             return read_area(*reader, area, count, true);
           },
       .uses_desktop = true},
      {.name = "capture_table_mark",
       .handler =
           [reader](const Args& args) {
             return capture_table_mark(*reader, args.required<std::int32_t>("x"),
                                       args.required<std::int32_t>("y"));
           },
       .uses_desktop = true},
      {.name = "locate_table_marks",
       .handler =
           [reader](const Args& args) {
             return locate_table_marks(*reader, args.required<MarkList>("marks"),
                                       args.optional<std::int32_t>("search", kMarkSearchDefault));
           },
       .uses_desktop = true},
  };
}

}  // namespace

std::vector<bridge::Command> commands(Screen* screen) {
  auto reader = std::make_shared<Reader>();
  // The recogniser stays null here, which makes the first reading open the system's own. The
  // screen is a plain pointer and must outlive the commands.
  reader->screen = screen;
  return make_commands(reader);
}

std::vector<bridge::Command> commands(
    Screen* screen, Recogniser* recogniser,
    std::function<std::chrono::steady_clock::time_point()> clock) {
  auto reader = std::make_shared<Reader>();
  reader->screen = screen;
  // Already set, so `open_recogniser` returns it at once and `owned` stays empty: the caller keeps
  // ownership.
  reader->recogniser = recogniser;
  reader->clock = std::move(clock);
  return make_commands(reader);
}

}  // namespace quillet::screen_reader
