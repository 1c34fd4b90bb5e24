// The pure steps of reading a result on drawn pictures: colours, ink,
// the recogniser's picture, parsing, strips, and the colour check.
#include <gtest/gtest.h>

#include <memory>

#include "captured_cells.hpp"
#include "fakes.hpp"
#include "screen_reader/image.hpp"
#include "screen_reader/reader.hpp"

namespace quillet::screen_reader {
namespace {

using namespace testing;

TEST(Colours, ClassifiesCasinoColours) {
  struct Case {
    Rgb colour;
    Tone tone;
  } cases[] = {
      {{200, 20, 30}, Tone::Red},   {{140, 10, 10}, Tone::Red},     {{230, 60, 70}, Tone::Red},
      {{10, 130, 40}, Tone::Green}, {{0, 90, 30}, Tone::Green},     {{40, 160, 90}, Tone::Green},
      {{25, 25, 25}, Tone::Black},  {{0, 0, 0}, Tone::Black},       {{80, 80, 85}, Tone::Black},
      {{40, 10, 10}, Tone::Black},  {{250, 250, 250}, Tone::Light}, {{180, 180, 170}, Tone::Light},
      {{30, 60, 200}, Tone::Other}, {{200, 170, 40}, Tone::Other},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classify(c.colour), c.tone)
        << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b);
}

TEST(Colours, WheelColoursOfTheSingleZeroWheel) {
  int red = 0, black = 0;
  for (int n = 1; n <= 36; ++n) (wheel_colour(n) == WheelColour::Red ? red : black)++;
  EXPECT_EQ(red, 18);
  EXPECT_EQ(black, 18);
  EXPECT_EQ(wheel_colour(0), WheelColour::Green);
  EXPECT_EQ(wheel_colour(1), WheelColour::Red);
  EXPECT_EQ(wheel_colour(2), WheelColour::Black);
  EXPECT_EQ(wheel_colour(10), WheelColour::Black);
  EXPECT_EQ(wheel_colour(19), WheelColour::Red);
  EXPECT_EQ(wheel_colour(36), WheelColour::Red);
}

TEST(Colours, ResultColourFromBackgroundOrDigits) {
  struct Case {
    Rgb background, ink;
    std::optional<WheelColour> colour;
  } cases[] = {
      {kRed, kWhite, WheelColour::Red},
      {kGreen, kWhite, WheelColour::Green},
      {kBlack, kWhite, WheelColour::Black},
      {kBlack, kRed, WheelColour::Red},  // coloured digits on a dark strip
      {kBlack, kGreen, WheelColour::Green},
      {kWhite, kBlack, WheelColour::Black},  // dark digits on a light panel
      {kWhite, kRed, WheelColour::Red},
      {{30, 60, 200}, kWhite, std::nullopt},  // a blue panel says nothing
      {{30, 60, 200}, kRed, WheelColour::Red},
  };
  for (const auto& c : cases) {
    const Image image = cell(c.background, c.ink);
    EXPECT_EQ(result_colour(find_ink(image)), c.colour);
  }
}

TEST(Ink, BoxOfTheDigitsWithoutEdgeMarksOrSpecks) {
  Image image = cell(kRed, kWhite, 60, 40);  // block at x 20..39, y 10..29
  fill(image, 0, 0, 60, 3, kBlack);          // the frame of the next cell, along the top
  image.at(5, 35) = kWhite;                  // a speck
  const Ink ink = find_ink(image);
  ASSERT_FALSE(ink.empty());
  EXPECT_EQ(ink.left, 20);
  EXPECT_EQ(ink.right, 39);
  EXPECT_EQ(ink.top, 10);
  EXPECT_EQ(ink.bottom, 29);
  EXPECT_EQ(ink.background, kRed);
  EXPECT_EQ(ink.colour, kWhite);
}

// A thin stroke drawn between two pixel columns is faint; it still joins the
// strong parts of its digit (the flag of a small serif 5 stays on the 5).
TEST(Ink, FaintStrokeJoinsTheStrongPartsOfItsDigit) {
  Image image(60, 40, kBlack);
  fill(image, 20, 16, 12, 14, kWhite);      // the body
  fill(image, 20, 10, 12, 1, kWhite);       // the flag, one pixel tall
  fill(image, 20, 11, 1, 5, {95, 95, 95});  // the faint stem between them
  image.at(50, 5) = {95, 95, 95};           // a faint speck alone stays out
  const Ink ink = find_ink(image);
  ASSERT_FALSE(ink.empty());
  EXPECT_EQ(ink.top, 10);
  EXPECT_EQ(ink.bottom, 29);
  EXPECT_EQ(ink.right, 31);
  EXPECT_FALSE(ink.cut);
}

// A digit that runs off the left or right edge (a strip caught sliding, an
// area that splits a number) leaves a part that must not be read as a number
// of its own; frames and panels along an edge are no digits.
TEST(Ink, DigitCutByASideEdgeMakesNoReading) {
  Image cut(60, 40, kBlack);
  fill(cut, 12, 10, 12, 20, kWhite);  // "2" of "26", whole
  fill(cut, 50, 10, 10, 20, kWhite);  // "6", half outside
  EXPECT_TRUE(find_ink(cut).cut);
  ScriptedRecogniser recogniser({"2"});
  const Reading r = read_cell(cut, recogniser);
  EXPECT_FALSE(r.number);
  EXPECT_EQ(recogniser.calls(), 0u);

  Image framed(60, 40, kBlack);
  fill(framed, 24, 10, 12, 20, kWhite);
  fill(framed, 57, 0, 3, 40, kWhite);  // a frame down the whole side
  fill(framed, 0, 30, 4, 4, kWhite);   // a corner of something small
  EXPECT_FALSE(find_ink(framed).cut);
  ScriptedRecogniser reads({"2"});
  EXPECT_EQ(read_cell(framed, reads).number, 2);
}

TEST(Ink, PlainAreasAndGentleGradientsHaveNone) {
  EXPECT_TRUE(find_ink(Image(50, 30, kBlack)).empty());
  Image gradient(50, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 50; ++x) gradient.at(x, y) = {std::uint8_t(150 + x / 2), 20, 30};
  EXPECT_TRUE(find_ink(gradient).empty());
  EXPECT_TRUE(find_ink(Image(2, 2, kRed)).empty());
}

// Whatever the polarity on the screen, the recogniser gets black digits on
// white at the fixed height, with a white margin.
TEST(Ink, NormalisedPictureIsBlackOnWhiteAtTheTextHeight) {
  for (const auto& [background, ink_colour] :
       {std::pair{kRed, kWhite}, {kBlack, kWhite}, {kWhite, kBlack}, {kBlack, kRed}}) {
    const Image image = cell(background, ink_colour, 40, 16);  // a block 13 x 8
    const Ink ink = find_ink(image);
    const Gray g = normalise_ink(image, ink);
    ASSERT_GT(g.width, 0);
    EXPECT_EQ(g.height, kTextHeight + 2 * kMargin + 10);  // the fringe pixel above and below
    EXPECT_EQ(g.pixels[0], 255);                          // margin
    EXPECT_EQ(g.pixels[std::size_t(g.height / 2) * g.width + g.width / 2], 0);  // digit
    int black = 0;
    for (auto p : g.pixels) black += p == 0;
    // 13 x 8 scaled by 5: about 65 x 40 black pixels.
    EXPECT_NEAR(black, 65 * 40, 65 * 6);
  }
  EXPECT_EQ(normalise_ink(Image(40, 16, kRed), find_ink(Image(40, 16, kRed))).width, 0);
}

// A result on a cell of its colour, framed with some of the dark panel round
// it: the cell is the background, its digits the ink.
TEST(Ink, FocusGoesInsideASolidCell) {
  Image panel(70, 50, kBlack);
  fill(panel, 8, 6, 54, 38, kRed);
  panel.at(8, 6) = kBlack;  // a rounded corner
  fill(panel, 28, 14, 12, 20, kWhite);
  const Image inner = focus(panel);
  EXPECT_LT(inner.width, 54);
  EXPECT_GT(inner.width, 40);
  const Ink ink = find_ink(inner);
  ASSERT_FALSE(ink.empty());
  EXPECT_EQ(ink.background, kRed);
  EXPECT_EQ(ink.width(), 12);
  EXPECT_EQ(ink.height(), 20);
  EXPECT_EQ(result_colour(ink), WheelColour::Red);

  // Digits alone are left as they are.
  const Image digits = cell(kBlack, kWhite);
  EXPECT_EQ(focus(digits).width, digits.width);
}

TEST(Parse, OneOrTwoDigitsMakingAResult) {
  struct Case {
    const char* text;
    std::optional<int> number;
  } cases[] = {{"0", 0},
               {"7", 7},
               {"17", 17},
               {"36", 36},
               {" 2 5\n", 25},
               {"37", std::nullopt},
               {"99", std::nullopt},
               {"05", std::nullopt},
               {"00", std::nullopt},
               {"123", std::nullopt},
               {"", std::nullopt},
               {"1a", std::nullopt},
               {"-1", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_number(c.text), c.number) << c.text;
}

TEST(Strip, EqualCellsCoverTheWholeStrip) {
  Image strip(100, 20, kBlack);
  for (int x = 0; x < 100; ++x) strip.at(x, 0) = {std::uint8_t(x), 0, 0};
  const auto cells = split_strip(strip, 3);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].width + cells[1].width + cells[2].width, 100);
  EXPECT_EQ(cells[1].at(0, 0).r, cells[0].width);  // no column lost or repeated
  EXPECT_EQ(cells[2].height, 20);
  EXPECT_TRUE(split_strip(strip, 0).empty());
}

TEST(Reader, NumberHeldToItsWheelColour) {
  struct Case {
    Rgb background, ink;
    const char* text;
    std::optional<int> number;
    const char* colour;
  } cases[] = {
      {kRed, kWhite, "32", 32, "red"},
      {kRed, kWhite, "33", std::nullopt, "red"},  // 33 is black: misread
      {kBlack, kWhite, "33", 33, "black"},
      {kGreen, kWhite, "0", 0, "green"},
      {kGreen, kWhite, "8", std::nullopt, "green"},
      {kBlack, kWhite, "0", std::nullopt, "black"},
      {kBlack, kWhite, "38", std::nullopt, "black"},
      {{30, 60, 200}, kWhite, "14", 14, nullptr},  // no colour to hold it to
  };
  for (const auto& c : cases) {
    ScriptedRecogniser recogniser({c.text});
    const Reading r = read_cell(cell(c.background, c.ink), recogniser);
    EXPECT_EQ(r.number, c.number) << c.text;
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.confidence, r.number ? 0.9 : 0.0);
    if (c.colour) {
      ASSERT_TRUE(r.colour);
      EXPECT_EQ(colour_name(*r.colour), c.colour);
    } else {
      EXPECT_FALSE(r.colour);
    }
  }
}

// One reading can be confidently wrong; a number is the reading only when
// two pictures of it (text sizes, stroke widths) read alike, and any
// disagreement on the way is none. A number that cannot be shown in the cell's
// colour is one picture misread: once it is let pass, twice it is none.
TEST(Reader, TwoPicturesMustReadTheSameNumber) {
  struct Case {
    std::vector<std::string> texts;
    std::optional<int> number;
    std::size_t calls;
  } cases[] = {
      {{"5", "5"}, 5, 2},
      {{"", "5", "5"}, 5, 3},         // a picture read as nothing counts for nothing
      {{"5", "9"}, std::nullopt, 2},  // both red, yet not the same
      {{"25", "29", "25"}, 25, 3},    // 29 is black: not what a red cell shows
      {{"4", "5", "5"}, 5, 3},
      {{"5", "4"}, std::nullopt, 3},  // a black number on red twice
      {{"25", "29", "20"}, std::nullopt, 3},
      {{"25", "29", "21"}, std::nullopt, 3},  // 21 is red: it disagrees
      {{"5", ""}, std::nullopt, 11},          // read once only, in all eleven pictures
      {{"37", "5", "5"}, 5, 3},               // not a result: counts for nothing
  };
  for (const auto& c : cases) {
    ScriptedRecogniser recogniser(c.texts);
    const Reading r = read_cell(cell(kRed, kWhite), recogniser);
    EXPECT_EQ(r.number, c.number) << c.texts.size() << " " << c.texts.back();
    EXPECT_EQ(recogniser.calls(), c.calls) << c.texts.size() << " " << c.texts.back();
  }
}

// Readings less sure than 0.5 count for nothing: they neither make an
// agreement nor break one.
TEST(Reader, AVoteCountsOnlyReadingsAtTheConfidenceFloor) {
  struct Case {
    std::vector<std::string> texts;
    std::vector<double> confidences;
    std::optional<int> number;
  } cases[] = {
      {{"5", "5"}, {0.5, 0.5}, 5},
      {{"5", "5"}, {0.49, 0.49}, std::nullopt},
      {{"5", "5", "5"}, {0.49, 0.9, 0.9}, 5},
      {{"5", "9", "5"}, {0.9, 0.49, 0.9}, 5},  // a red 9 below the floor does not disagree
      {{"5", "9", "5"}, {0.9, 0.5, 0.9}, std::nullopt},
  };
  for (const auto& c : cases) {
    ScriptedRecogniser recogniser(c.texts, c.confidences);
    const Reading r = read_cell(cell(kRed, kWhite), recogniser);
    EXPECT_EQ(r.number, c.number) << c.confidences[0] << " " << c.confidences[1];
  }
}

// A letter taken for a digit is no reading: the recogniser, which knows only
// digits, reads a plain bar (an I, an l) as a one, and leaves out a mark it
// cannot read. Only a text of digits alone, one mark for each and a one's
// flag on each one, counts.
TEST(Reader, OnlyDigitsWithNothingElseInTheCellAreARead) {
  // Marks on a red cell 90 x 40: a bar, a bar with the flag of a one, a block.
  const auto bar = [](Image& image, int x) { fill(image, x, 8, 6, 24, kWhite); };
  const auto one = [&](Image& image, int x) {
    bar(image, x);
    fill(image, x - 6, 8, 6, 5, kWhite);
  };
  const auto block = [](Image& image, int x) { fill(image, x, 8, 14, 24, kWhite); };
  Image i9(90, 40, kRed), one9(90, 40, kRed), one9_mark(90, 40, kRed), i_alone(90, 40, kRed);
  bar(i9, 30);
  block(i9, 44);
  one(one9, 30);
  block(one9, 44);
  one(one9_mark, 30);
  block(one9_mark, 44);
  fill(one9_mark, 66, 14, 8, 18, kWhite);  // something more in the cell
  bar(i_alone, 40);
  struct Case {
    const char* name;
    Image picture;
    std::string text;
    std::optional<int> number;
  } cases[] = {
      {"one and nine", one9, "19", 19},
      {"I and nine", i9, "19", std::nullopt},
      {"one, nine and a mark left out", one9_mark, "19", std::nullopt},
      {"I alone", i_alone, "1", std::nullopt},
      {"a space between", one9, "1 9", std::nullopt},
      {"a letter", one9, "1S", std::nullopt},
      {"one block read as two digits", cell(kRed, kWhite), "19", 19},  // touching digits
  };
  for (const auto& c : cases) {
    ScriptedRecogniser recogniser({c.text});
    const Reading r = read_cell(c.picture, recogniser);
    EXPECT_EQ(r.number, c.number) << c.name;
    ASSERT_TRUE(r.colour) << c.name;
    EXPECT_EQ(*r.colour, WheelColour::Red) << c.name;
  }
}

// A lone digit the recogniser cannot read is drawn twice side by side: a text
// of two equal halves is one reading of its half. A number as wide as tall is
// not a lone digit.
TEST(Reader, ALoneDigitIsReadDrawnTwice) {
  Image wide(60, 30, kGreen);
  fill(wide, 10, 10, 40, 12, kWhite);
  const std::vector<std::string> none(7, "");
  auto then = [&](std::vector<std::string> texts) {
    texts.insert(texts.begin(), none.begin(), none.end());
    return texts;
  };
  struct Case {
    Image picture;
    std::vector<std::string> texts;
    std::optional<int> number;
    std::size_t calls;
  } cases[] = {
      {cell(kGreen, kWhite), then({"00", "00"}), 0, 9},
      {cell(kGreen, kWhite), then({"0", "08", "00", "00"}), 0, 11},  // unequal halves
      {cell(kGreen, kWhite), {"0", "", "", "", "", "", "", "00"}, 0, 8},
      {cell(kGreen, kWhite), then({"00", "88", "88"}), std::nullopt, 10},  // 8 is black
      {cell(kBlack, kWhite), then({"66", "88"}), std::nullopt, 9},
      {wide, then({"00", "00"}), std::nullopt, 7},
  };
  for (const auto& c : cases) {
    ScriptedRecogniser recogniser(c.texts);
    const Reading r = read_cell(c.picture, recogniser);
    EXPECT_EQ(r.number, c.number) << c.texts.back();
    EXPECT_EQ(recogniser.calls(), c.calls) << c.texts.back();
    if (r.number) {
      EXPECT_EQ(r.text, "0");
    }
  }
  // The last picture (text height 24) is the first one repeated.
  ScriptedRecogniser recogniser(then({""}));
  read_cell(cell(kGreen, kWhite), recogniser);
  const Gray& twice = recogniser.last();
  const int half = (twice.width - 2 * kMargin - 24 / 4) / 2;
  int ink_left = 0, ink_right = 0;
  for (int y = 0; y < twice.height; ++y)
    for (int x = 0; x < twice.width; ++x)
      if (twice.pixels[std::size_t(y) * twice.width + x] == 0)
        ++(x < kMargin + half ? ink_left : ink_right);
  EXPECT_GT(ink_left, 0);
  EXPECT_EQ(ink_left, ink_right);
}

// A cell as the X server showed it, which the recogniser reads as 29 and 20 in
// two of its pictures: it is still read, and read right.
TEST(Reader, CapturedSerifCellWithTheSystemRecogniser) {
  auto opened = open_system_recogniser();
  if (!opened.ok()) GTEST_SKIP() << opened.error();
  const Reading r = read_cell(captured_serif_25(), *opened.value());
  EXPECT_EQ(r.number, 25);
  EXPECT_EQ(r.text, "25");
  ASSERT_TRUE(r.colour);
  EXPECT_EQ(*r.colour, WheelColour::Red);
}

TEST(Reader, AnEmptyAreaIsNotRecognised) {
  ScriptedRecogniser recogniser({"8"});
  const Reading r = read_cell(Image(40, 30, kRed), recogniser);
  EXPECT_EQ(recogniser.calls(), 0u);
  EXPECT_FALSE(r.number);
  EXPECT_FALSE(r.colour);
  EXPECT_EQ(r.text, "");
}

}  // namespace
}  // namespace quillet::screen_reader
