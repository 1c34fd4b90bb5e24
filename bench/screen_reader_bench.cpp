// Time of one screen reading: the capture (X11, when a display is there), the
// preparation of a cell, one recognition, and the whole command for a single
// number and for a strip of eight cells, on drawn digits (blocky ones the
// recogniser reads badly: the dearest case) and on a cell captured from the
// X server (a serif 25 on red).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "bridge/registry.hpp"
#include "screen_reader/commands.hpp"
#include "screen_reader/reader.hpp"
#include "screen_reader/recogniser.hpp"
#include "screen_reader/screen.hpp"
#include "screen_reader/tests/captured_cells.hpp"

namespace {

using namespace quillet::screen_reader;

// Digits 0-9 in a 5 x 7 grid, drawn `scale` times larger.
constexpr std::array<const char*, 10> kGlyphs = {
    "01110100011001110101110011000101110", "00100011000010000100001000010001110",
    "01110100010000100010001000100011111", "11111000100010000010000011000101110",
    "00010001100101010010111110001000010", "11111100001111000001000011000101110",
    "00110010001000011110100011000101110", "11111000010001000100010000100001000",
    "01110100011000101110100011000101110", "01110100011000101111000010001001100"};

void draw_number(Image& image, int number, int x0, int y0, int scale, Rgb ink) {
  const std::string text = std::to_string(number);
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char* glyph = kGlyphs[text[k] - '0'];
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        if (glyph[row * 5 + col] == '1')
          for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx)
              image.at(x0 + int(k) * 6 * scale + col * scale + dx, y0 + row * scale + dy) = ink;
  }
}

// A cell 60 x 44 with a number 28 px tall, white on its wheel colour.
Image cell_with(int number) {
  const Rgb ground = number == 0                                ? Rgb{10, 130, 40}
                     : wheel_colour(number) == WheelColour::Red ? Rgb{200, 20, 30}
                                                                : Rgb{25, 25, 25};
  Image cell(60, 44, ground);
  draw_number(cell, number, number < 10 ? 22 : 12, 8, 4, {250, 250, 250});
  return cell;
}

Image strip_of(const std::array<int, 8>& numbers) {
  Image strip(8 * 60, 44);
  for (int i = 0; i < 8; ++i) {
    const Image c = cell_with(numbers[i]);
    for (int y = 0; y < 44; ++y)
      for (int x = 0; x < 60; ++x) strip.at(i * 60 + x, y) = c.at(x, y);
  }
  return strip;
}

// Cells of a strip reply that were skipped for lack of time.
std::size_t skipped_cells(const quillet::bridge::Reply& reply) {
  const std::string text = reply.envelope_text();
  std::size_t n = 0;
  for (std::size_t at = text.find("skipped"); at != std::string::npos;
       at = text.find("skipped", at + 1))
    ++n;
  return n;
}

Recogniser* shared_recogniser() {
  static auto opened = open_system_recogniser();
  return opened.ok() ? opened.value().get() : nullptr;
}

class PictureScreen final : public Screen {
 public:
  explicit PictureScreen(Image picture) : picture_(std::move(picture)) {}
  Rect bounds() override { return {0, 0, 1280, 800}; }
  quillet::Result<Image> capture(const Rect& area) override {
    return picture_.crop(0, 0, area.width, area.height);
  }

 private:
  Image picture_;
};

void BM_PrepareCell(benchmark::State& state) {
  const Image cell = cell_with(27);
  for (auto _ : state) {
    const Ink ink = find_ink(cell);
    benchmark::DoNotOptimize(normalise_ink(cell, ink));
  }
}
BENCHMARK(BM_PrepareCell)->Unit(benchmark::kMillisecond);

void BM_RecogniseCell(benchmark::State& state) {
  Recogniser* recogniser = shared_recogniser();
  if (recogniser == nullptr) {
    state.SkipWithError("no recogniser in this build");
    return;
  }
  const Image cell = cell_with(27);
  const Gray line = normalise_ink(cell, find_ink(cell));
  for (auto _ : state) benchmark::DoNotOptimize(recogniser->read_digits(line));
}
BENCHMARK(BM_RecogniseCell)->Unit(benchmark::kMillisecond);

// The whole command without the capture: one number, and a strip of eight;
// range(1) = 1 reads a screen that has not changed since the last call.
void BM_ReadCommand(benchmark::State& state) {
  Recogniser* recogniser = shared_recogniser();
  if (recogniser == nullptr) {
    state.SkipWithError("no recogniser in this build");
    return;
  }
  const bool strip = state.range(0) == 8;
  PictureScreen screen(strip ? strip_of({27, 0, 5, 36, 13, 8, 19, 2}) : cell_with(27));
  const bool unchanged = state.range(1) == 1;
  auto registry = std::make_unique<quillet::bridge::Registry>(commands(&screen, recogniser));
  const std::string args = strip ? R"({"x":0,"y":0,"width":480,"height":44,"count":8})"
                                 : R"({"x":0,"y":0,"width":60,"height":44})";
  const char* name = strip ? "read_screen_strip" : "read_screen_number";
  std::size_t skipped = 0, calls = 0;
  for (auto _ : state) {
    // A new table forgets the pictures read before.
    if (!unchanged)
      registry = std::make_unique<quillet::bridge::Registry>(commands(&screen, recogniser));
    const auto reply = registry->call_text(name, args);
    if (!reply.ok()) state.SkipWithError(reply.error().c_str());
    skipped += skipped_cells(reply);
    ++calls;
  }
  if (strip) state.counters["cells_read"] = calls ? 8.0 - double(skipped) / double(calls) : 0.0;
}
BENCHMARK(BM_ReadCommand)
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond);

void BM_ReadCapturedCell(benchmark::State& state) {
  Recogniser* recogniser = shared_recogniser();
  if (recogniser == nullptr) {
    state.SkipWithError("no recogniser in this build");
    return;
  }
  const Image cell = testing::captured_serif_25();
  for (auto _ : state) {
    const Reading r = read_cell(cell, *recogniser);
    if (r.number != 25) state.SkipWithError("the captured cell is not read as 25");
  }
}
BENCHMARK(BM_ReadCapturedCell)->Unit(benchmark::kMillisecond);

// A strip of eight captured cells, `range(0)` of which show a picture never
// seen before at each call (a pixel of their corner changes): 1 is a strip
// that moved on by one result, 8 one caught while sliding. The counter is the
// cells recognised per call; the others were skipped for lack of time.
void BM_StripOfCapturedCells(benchmark::State& state) {
  Recogniser* recogniser = shared_recogniser();
  if (recogniser == nullptr) {
    state.SkipWithError("no recogniser in this build");
    return;
  }
  const Image cell = testing::captured_serif_25();
  Image strip(8 * cell.width, cell.height);
  for (int i = 0; i < 8; ++i)
    for (int y = 0; y < cell.height; ++y)
      for (int x = 0; x < cell.width; ++x) strip.at(i * cell.width + x, y) = cell.at(x, y);
  class ChangingScreen final : public Screen {
   public:
    ChangingScreen(Image picture, int changing)
        : picture_(std::move(picture)), changing_(changing) {}
    Rect bounds() override { return {0, 0, 1280, 800}; }
    quillet::Result<Image> capture(const Rect&) override {
      ++shots_;
      for (int i = 0; i < changing_; ++i)
        picture_.at(i * 90, 0) = {std::uint8_t(shots_), std::uint8_t(shots_ >> 8),
                                  std::uint8_t(20 * i)};
      return picture_;
    }

   private:
    Image picture_;
    int changing_;
    int shots_ = 0;
  } screen(strip, int(state.range(0)));
  const quillet::bridge::Registry registry(commands(&screen, recogniser));
  const std::string args = R"({"x":0,"y":0,"width":720,"height":72,"count":8})";
  std::size_t skipped = 0, calls = 0;
  for (auto _ : state) {
    const auto reply = registry.call_text("read_screen_strip", args);
    if (!reply.ok()) state.SkipWithError(reply.error().c_str());
    skipped += skipped_cells(reply);
    ++calls;
  }
  state.counters["cells_read"] = calls ? 8.0 - double(skipped) / double(calls) : 0.0;
}
BENCHMARK(BM_StripOfCapturedCells)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_CaptureX11(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  auto screen = display && *display ? open_system_screen() : nullptr;
  if (!screen) {
    state.SkipWithError("no display");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(screen->capture({0, 0, 480, 60}));
}
BENCHMARK(BM_CaptureX11)->Unit(benchmark::kMillisecond);

}  // namespace
