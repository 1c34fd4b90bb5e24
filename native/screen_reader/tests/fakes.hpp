#pragma once
// Drawn pictures and stand-ins for the screen and the recogniser.
#include <string>
#include <vector>

#include "screen_reader/recogniser.hpp"
#include "screen_reader/screen.hpp"

namespace quillet::screen_reader::testing {

inline constexpr Rgb kRed{200, 20, 30};
inline constexpr Rgb kBlack{25, 25, 25};
inline constexpr Rgb kGreen{10, 130, 40};
inline constexpr Rgb kWhite{250, 250, 250};

inline void fill(Image& image, int x, int y, int w, int h, Rgb colour) {
  for (int row = y; row < y + h; ++row)
    for (int col = x; col < x + w; ++col) image.at(col, row) = colour;
}

// A cell of `background` with one block of `ink` standing for a digit.
inline Image cell(Rgb background, Rgb ink, int width = 40, int height = 30) {
  Image image(width, height, background);
  fill(image, width / 3, height / 4, width / 3, height / 2, ink);
  return image;
}

// Answers with the texts given, one a call, then the last one again; counts
// calls. Each text comes with its confidence when `confidences` are given.
class ScriptedRecogniser final : public Recogniser {
 public:
  explicit ScriptedRecogniser(std::vector<std::string> texts, double confidence = 0.9)
      : texts_(std::move(texts)), confidence_(confidence) {}
  ScriptedRecogniser(std::vector<std::string> texts, std::vector<double> confidences)
      : texts_(std::move(texts)), confidences_(std::move(confidences)) {}
  Recognised read_digits(const Gray& line) override {
    last_ = line;
    const std::size_t i = std::min(calls_, texts_.size() - 1);
    const std::string text = texts_[i];
    ++calls_;
    const double confidence = i < confidences_.size() ? confidences_[i] : confidence_;
    return {text, text.empty() ? 0.0 : confidence};
  }
  std::size_t calls() const { return calls_; }
  const Gray& last() const { return last_; }

 private:
  std::vector<std::string> texts_;
  double confidence_ = 0.9;
  std::vector<double> confidences_;
  std::size_t calls_ = 0;
  Gray last_;
};

// A screen that shows one picture at (100, 50) on a 1280 x 800 desktop.
class PictureScreen final : public Screen {
 public:
  explicit PictureScreen(Image picture, bool refuse = false)
      : picture_(std::move(picture)), refuse_(refuse) {}
  Rect bounds() override { return {0, 0, 1280, 800}; }
  Result<Image> capture(const Rect& area) override {
    captured.push_back(area);
    if (refuse_) return Result<Image>::failure("the X server refused the capture");
    Image out(area.width, area.height, kWhite);
    for (int y = 0; y < area.height; ++y)
      for (int x = 0; x < area.width; ++x) {
        const int px = area.x + x - 100, py = area.y + y - 50;
        if (px >= 0 && py >= 0 && px < picture_.width && py < picture_.height)
          out.at(x, y) = picture_.at(px, py);
      }
    return out;
  }
  std::vector<Rect> captured;

 private:
  Image picture_;
  bool refuse_;
};

}  // namespace quillet::screen_reader::testing
