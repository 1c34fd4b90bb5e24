#include "screen_reader/image.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace quillet::screen_reader {
namespace {

int distance(Rgb a, Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Ink must differ from the background by at least this much (0..255), and by
// half the strongest difference in the picture, so that anti-aliased fringes
// and gentle gradients stay background.
constexpr int kMinContrast = 48;

}  // namespace

Image Image::crop(int x, int y, int w, int h) const {
  const int x0 = std::clamp(x, 0, width), y0 = std::clamp(y, 0, height);
  const int x1 = std::clamp(x + w, x0, width), y1 = std::clamp(y + h, y0, height);
  Image out(x1 - x0, y1 - y0);
  for (int row = y0; row < y1; ++row)
    for (int col = x0; col < x1; ++col) out.at(col - x0, row - y0) = at(col, row);
  return out;
}

Tone classify(Rgb c) {
  const int mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
  if (mx < 60) return Tone::Black;
  if (c.r == mx && c.r >= 90 && c.r - std::max(c.g, c.b) >= 50) return Tone::Red;
  if (c.g == mx && c.g >= 70 && c.g - std::max(c.r, c.b) >= 30) return Tone::Green;
  if (mx - mn < 40) return mx < 110 ? Tone::Black : Tone::Light;
  return Tone::Other;
}

std::string_view colour_name(WheelColour colour) {
  switch (colour) {
    case WheelColour::Red:
      return "red";
    case WheelColour::Black:
      return "black";
    case WheelColour::Green:
      return "green";
  }
  return "";
}

WheelColour wheel_colour(int number) {
  static constexpr std::array<int, 18> kRed = {1,  3,  5,  7,  9,  12, 14, 16, 18,
                                               19, 21, 23, 25, 27, 30, 32, 34, 36};
  if (number == 0) return WheelColour::Green;
  return std::find(kRed.begin(), kRed.end(), number) != kRed.end() ? WheelColour::Red
                                                                   : WheelColour::Black;
}

Rgb background_of(const Image& image) {
  std::array<std::vector<std::uint8_t>, 3> channels;
  auto take = [&](int x, int y) {
    const Rgb p = image.at(x, y);
    channels[0].push_back(p.r);
    channels[1].push_back(p.g);
    channels[2].push_back(p.b);
  };
  if (image.width == 0 || image.height == 0) return {};
  for (int x = 0; x < image.width; ++x) {
    take(x, 0);
    if (image.height > 1) take(x, image.height - 1);
  }
  for (int y = 1; y + 1 < image.height; ++y) {
    take(0, y);
    if (image.width > 1) take(image.width - 1, y);
  }
  Rgb out;
  std::uint8_t* fields[3] = {&out.r, &out.g, &out.b};
  for (int c = 0; c < 3; ++c) {
    auto& v = channels[c];
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    *fields[c] = v[v.size() / 2];
  }
  return out;
}

Ink find_ink(const Image& image) { return find_marks(image, false); }

Ink find_marks(const Image& image, bool faint) {
  Ink ink;
  const int w = image.width, h = image.height;
  ink.mask.assign(std::size_t(w) * h, 0);
  if (w < 3 || h < 3) return ink;
  ink.background = background_of(image);

  int strongest = 0;
  for (const Rgb& p : image.pixels) strongest = std::max(strongest, distance(p, ink.background));
  if (strongest < kMinContrast) return ink;
  // Two thresholds: a mark holds at least one pixel at half the strongest
  // difference, and it spreads over its neighbours at a quarter of it. A
  // stroke of a small digit drawn between two pixel columns (the stem of a
  // serif 5) is faint, yet it joins the parts of its digit.
  const int strong = faint ? kMinContrast : std::max(kMinContrast, strongest / 2);
  const int weak = faint ? kMinContrast : std::max(kMinContrast, strongest / 4);
  std::vector<std::uint8_t> is_strong(ink.mask.size(), 0);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const int d = distance(image.pixels[i], ink.background);
    ink.mask[i] = d >= weak ? 1 : 0;
    is_strong[i] = d >= strong ? 1 : 0;
  }

  // Connected marks (8 neighbours); each gets a label, its box and size.
  struct Mark {
    int left, top, right, bottom;
    std::size_t size = 0;
    bool touches_edge = false;
    bool touches_side = false;    // the left or right edge
    bool touches_bottom = false;  // the top or bottom edge
    bool strong = false;
  };
  std::vector<int> label(ink.mask.size(), -1);
  std::vector<Mark> marks;
  std::vector<int> stack;
  for (int start = 0; start < w * h; ++start) {
    if (!ink.mask[start] || label[start] >= 0) continue;
    const int id = static_cast<int>(marks.size());
    Mark m{start % w, start / w, start % w, start / w};
    label[start] = id;
    stack.push_back(start);
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      const int x = i % w, y = i / w;
      ++m.size;
      m.strong = m.strong || is_strong[i];
      m.left = std::min(m.left, x);
      m.right = std::max(m.right, x);
      m.top = std::min(m.top, y);
      m.bottom = std::max(m.bottom, y);
      if (x == 0 || x == w - 1) m.touches_side = true;
      if (y == 0 || y == h - 1) m.touches_bottom = true;
      m.touches_edge = m.touches_side || m.touches_bottom;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const int j = ny * w + nx;
          if (ink.mask[j] && label[j] < 0) {
            label[j] = id;
            stack.push_back(j);
          }
        }
      }
    }
    marks.push_back(m);
  }

  // Digits are the tallest marks away from the edge; dots and specks much
  // shorter than them are not part of a number.
  int tallest = 0;
  for (const Mark& m : marks)
    if (!m.touches_edge && m.strong) tallest = std::max(tallest, m.bottom - m.top + 1);
  std::vector<bool> keep(marks.size(), false);
  int digits_top = h, digits_bottom = -1;
  for (std::size_t id = 0; id < marks.size(); ++id) {
    const Mark& m = marks[id];
    const int height = m.bottom - m.top + 1;
    keep[id] = !m.touches_edge && m.strong && height * 2 >= tallest && height >= 4 && m.size >= 6;
    if (keep[id]) {
      digits_top = std::min(digits_top, m.top);
      digits_bottom = std::max(digits_bottom, m.bottom);
    }
  }
  // A mark about as tall as the digits, level with them, that runs off the
  // left or right edge is a digit cut by the edge: a strip caught on the move,
  // or an area that splits a number. What is left of the number is no
  // reading of it.
  for (const Mark& m : marks) {
    if (!m.touches_side || m.touches_bottom || !m.strong || digits_bottom < 0) continue;
    const int height = m.bottom - m.top + 1;
    const int overlap = std::min(m.bottom, digits_bottom) - std::max(m.top, digits_top) + 1;
    if (height * 2 >= tallest && height * 4 <= tallest * 5 && overlap * 2 >= height) ink.cut = true;
  }

  long sum_r = 0, sum_g = 0, sum_b = 0, count = 0;
  ink.left = w;
  ink.top = h;
  for (int i = 0; i < w * h; ++i) {
    if (!ink.mask[i]) continue;
    if (!keep[label[i]]) {
      ink.mask[i] = 0;
      continue;
    }
    const int x = i % w, y = i / w;
    ink.left = std::min(ink.left, x);
    ink.right = std::max(ink.right, x);
    ink.top = std::min(ink.top, y);
    ink.bottom = std::max(ink.bottom, y);
    sum_r += image.pixels[i].r;
    sum_g += image.pixels[i].g;
    sum_b += image.pixels[i].b;
    ++count;
  }
  if (count == 0) {
    ink.left = 0;
    ink.top = 0;
    ink.right = -1;
    ink.bottom = -1;
    return ink;
  }
  ink.colour = {static_cast<std::uint8_t>(sum_r / count), static_cast<std::uint8_t>(sum_g / count),
                static_cast<std::uint8_t>(sum_b / count)};
  return ink;
}

Image focus(const Image& image) {
  Image inner = image;
  for (int level = 0; level < 3; ++level) {
    // A cell may differ from the panel much less than its digits do.
    const Ink ink = find_marks(inner, true);
    if (ink.empty() || ink.width() < 8 || ink.height() < 8) break;
    std::size_t filled = 0;
    for (auto m : ink.mask) filled += m;
    // A cell fills nearly all of its box (bar rounded corners) and most of
    // the area's height; digits, even a bold 0, fill less and are shorter.
    if (filled * 100 < std::size_t(ink.width()) * ink.height() * 85) break;
    if (ink.height() * 2 < inner.height) break;
    const int inset = std::max(2, std::min(ink.width(), ink.height()) / 12);
    Image block = inner.crop(ink.left + inset, ink.top + inset, ink.width() - 2 * inset,
                             ink.height() - 2 * inset);
    // A block with nothing drawn in it is itself the mark (a thick digit).
    if (find_ink(block).empty()) break;
    inner = std::move(block);
  }
  return inner;
}

Gray normalise_ink(const Image& image, const Ink& ink, int text_height, double ink_level) {
  Gray out;
  if (ink.empty()) return out;
  const int w = image.width, h = image.height;
  // How far each pixel of the ink's box (one pixel wider all round, for the
  // anti-aliased fringe) is from the background, 0..1, but only near kept ink:
  // marks that were dropped stay background.
  const int bx0 = std::max(0, ink.left - 1), by0 = std::max(0, ink.top - 1);
  const int bx1 = std::min(w - 1, ink.right + 1), by1 = std::min(h - 1, ink.bottom + 1);
  const int bw = bx1 - bx0 + 1, bh = by1 - by0 + 1;
  int strongest = 1;
  for (int y = ink.top; y <= ink.bottom; ++y)
    for (int x = ink.left; x <= ink.right; ++x)
      if (ink.mask[std::size_t(y) * w + x])
        strongest = std::max(strongest, distance(image.at(x, y), ink.background));
  std::vector<float> strength(std::size_t(bw) * bh, 0.0f);
  for (int y = by0; y <= by1; ++y) {
    for (int x = bx0; x <= bx1; ++x) {
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) {
          const int nx = x + dx, ny = y + dy;
          near = nx >= 0 && ny >= 0 && nx < w && ny < h && ink.mask[std::size_t(ny) * w + nx];
        }
      if (!near) continue;
      strength[std::size_t(y - by0) * bw + (x - bx0)] =
          std::min(1.0f, float(distance(image.at(x, y), ink.background)) / float(strongest));
    }
  }

  const double scale = double(text_height) / double(ink.height());
  const int ow = std::max(1, int(std::lround(bw * scale))),
            oh = std::max(1, int(std::lround(bh * scale)));
  out.width = ow + 2 * kMargin;
  out.height = oh + 2 * kMargin;
  out.pixels.assign(std::size_t(out.width) * out.height, 255);
  auto sample = [&](int x, int y) {
    x = std::clamp(x, 0, bw - 1);
    y = std::clamp(y, 0, bh - 1);
    return strength[std::size_t(y) * bw + x];
  };
  for (int oy = 0; oy < oh; ++oy) {
    const double sy = (oy + 0.5) / scale - 0.5;
    const int y0 = int(std::floor(sy));
    const double fy = sy - y0;
    for (int ox = 0; ox < ow; ++ox) {
      const double sx = (ox + 0.5) / scale - 0.5;
      const int x0 = int(std::floor(sx));
      const double fx = sx - x0;
      const double v = (1 - fy) * ((1 - fx) * sample(x0, y0) + fx * sample(x0 + 1, y0)) +
                       fy * ((1 - fx) * sample(x0, y0 + 1) + fx * sample(x0 + 1, y0 + 1));
      if (v >= ink_level) out.pixels[std::size_t(oy + kMargin) * out.width + (ox + kMargin)] = 0;
    }
  }
  return out;
}

Gray side_by_side(const Gray& line, int gap) {
  Gray out;
  if (line.width <= 2 * kMargin) return line;
  const int inner = line.width - 2 * kMargin;
  out.width = line.width + inner + gap;
  out.height = line.height;
  out.pixels.assign(std::size_t(out.width) * out.height, 255);
  for (int y = 0; y < line.height; ++y)
    for (int x = 0; x < line.width; ++x) {
      const std::uint8_t v = line.pixels[std::size_t(y) * line.width + x];
      if (v == 255) continue;
      out.pixels[std::size_t(y) * out.width + x] = v;
      out.pixels[std::size_t(y) * out.width + x + inner + gap] = v;
    }
  return out;
}

std::optional<WheelColour> result_colour(const Ink& ink) {
  if (ink.empty()) return std::nullopt;
  const Tone ground = classify(ink.background);
  if (ground == Tone::Red) return WheelColour::Red;
  if (ground == Tone::Green) return WheelColour::Green;
  const Tone digits = classify(ink.colour);
  if (digits == Tone::Red) return WheelColour::Red;
  if (digits == Tone::Green) return WheelColour::Green;
  if (ground == Tone::Black || ground == Tone::Light) return WheelColour::Black;
  return std::nullopt;
}

std::optional<int> parse_number(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c < '0' || c > '9') return std::nullopt;
    digits.push_back(c);
  }
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  if (digits.size() == 2 && digits[0] == '0') return std::nullopt;
  const int n = std::stoi(digits);
  if (n > 36) return std::nullopt;
  return n;
}

std::vector<Image> split_strip(const Image& strip, int count) {
  std::vector<Image> cells;
  if (count <= 0) return cells;
  for (int i = 0; i < count; ++i) {
    const int x0 = int(std::lround(double(strip.width) * i / count));
    const int x1 = int(std::lround(double(strip.width) * (i + 1) / count));
    cells.push_back(strip.crop(x0, 0, x1 - x0, strip.height));
  }
  return cells;
}

}  // namespace quillet::screen_reader
