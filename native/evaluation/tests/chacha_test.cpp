/*
 * Pins the ChaCha generator, its PCG32 seed expansion and the shuffle that draws from it to fixed
 * numbers. The checks climb layer by layer: the raw block function, then the key bytes and first
 * output words of a seed, then the step over a block boundary, then whole permutations. Read
 * failures from the lowest layer up, since a wrong block or key changes the words and orders that
 * follow from it.
 */
#include "evaluation/chacha.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace quillet::evaluation {
namespace {

TEST(ChaCha, TwentyRoundBlockMatchesThePublishedVector) {
  // Key 00..1f, nonce 00 00 00 09 00 00 00 4a 00 00 00 00, block counter 1.
  ChaChaKey key{};
  std::iota(key.begin(), key.end(), std::uint8_t{0});
  // Words 12 to 15 are all overwritten below, so the two zeros passed here never reach the block.
  // The nonce is read little-endian: bytes 00 00 00 09 become 0x09000000.
  ChaChaState input = chacha_input(key, 0, 0);
  input[12] = 1;
  input[13] = 0x09000000;
  input[14] = 0x4a000000;
  input[15] = 0;
  const ChaChaState expected = {0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3,
                                0xc7f4d1c7, 0x0368c033, 0x9aaa2204, 0x4e6cd4c3,
                                0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                                0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
  EXPECT_EQ(chacha_block(input, 20), expected);
}

TEST(ChaCha, SeedExpansionAndFirstWordsAreStable) {
  struct Case {
    std::uint64_t seed;
    std::array<std::uint32_t, 8> key_words;    // PCG32 outputs
    std::array<std::uint32_t, 4> first_words;  // ChaCha8 keystream
  };
  const Case cases[] = {
      {0,
       {0xf973f2ec, 0x45cdb581, 0x7346f087, 0xad6cad06, 0xe3a3d0d0, 0x67e71733, 0x72ea9bf2,
        0xfe7d8ad7},
       {0xa79a3b6c, 0xb585f767, 0xbad8c037, 0x7746a55f}},
      {1,
       {0x721dd8ea, 0x4e10265d, 0xf83b9c89, 0x2e78ce42, 0xda03d3ba, 0xc2d29799, 0xac560212,
        0x1bfb6673},
       {0x8ca40db1, 0x67094cea, 0xfc0e8e6b, 0x149406d8}},
      {42,
       {0x7ba18fa4, 0x0a3d3258, 0xcca1b8ea, 0xb8140169, 0x75c88c2b, 0x54f7b418, 0xa16e448d,
        0xf220dfe4},
       {0x395d5ba1, 0xae90bfb5, 0x25799188, 0xf3453fc6}},
      {0xffffffffffffffffULL,
       {0xe392472f, 0x102810d6, 0x952d5435, 0x435ef92c, 0x7b34e99a, 0x37c5dd03, 0xb0c77a63,
        0x3e612043},
       {0xe3a73cae, 0xaf202386, 0x97be2dd8, 0x6da0df03}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    const ChaChaKey key = pcg32_expand_seed(c.seed);
    for (std::size_t i = 0; i < 8; ++i) {
      // Joins four key bytes, lowest first. A byte promotes to signed int, so the top one is cast
      // before its shift: 0xf9, the top byte of the first word for seed 0, would otherwise run
      // into the sign bit.
      const std::uint32_t word = key[4 * i] | key[4 * i + 1] << 8 | key[4 * i + 2] << 16 |
                                 static_cast<std::uint32_t>(key[4 * i + 3]) << 24;
      EXPECT_EQ(word, c.key_words[i]) << "key word " << i;
    }
    auto rng = ChaCha8Rng::from_seed(c.seed);
    for (const auto w : c.first_words) EXPECT_EQ(rng.next_u32(), w);
  }
}

TEST(ChaCha, KeystreamContinuesIntoTheNextBlock) {
  auto rng = ChaCha8Rng::from_seed(0);
  // A block holds 16 words, so these draws use up block 0 and the next one needs a new block.
  for (int i = 0; i < 16; ++i) rng.next_u32();
  EXPECT_EQ(rng.next_u32(), 0x7e88e660u);  // first word of block 1
}

TEST(ChaCha, ShuffleIsFixedPerSeed) {
  struct Case {
    std::uint64_t seed;
    std::vector<std::uint8_t> expected;  // shuffle of 0..n-1
  };
  const Case cases[] = {
      {0, {3, 8, 5, 2, 7, 1, 0, 4, 9, 6}},
      {1, {8, 7, 2, 0, 4, 6, 1, 3, 9, 5}},
      {7, {18, 30, 31, 15, 16, 35, 22, 14, 21, 13, 3,  27, 0,  23, 29, 33, 20, 4, 8,
           28, 36, 11, 24, 17, 12, 26, 34, 32, 7,  10, 25, 19, 2,  1,  9,  6,  5}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> values(c.expected.size());
    std::iota(values.begin(), values.end(), std::uint8_t{0});
    auto rng = ChaCha8Rng::from_seed(c.seed);
    shuffle(values, rng);
    EXPECT_EQ(values, c.expected) << "seed " << c.seed;
  }
}

TEST(ChaCha, ShortListsDrawNothing) {
  for (std::size_t n : {0, 1}) {
    std::vector<std::uint8_t> values(n, 5);
    auto rng = ChaCha8Rng::from_seed(3);
    shuffle(values, rng);
    EXPECT_EQ(values, std::vector<std::uint8_t>(n, 5));
    // Equal next words show that the shuffle took nothing from the generator; a single draw for a
    // list of 0 or 1 elements would leave it one word ahead.
    EXPECT_EQ(rng.next_u32(), ChaCha8Rng::from_seed(3).next_u32());
  }
}

}  // namespace
}  // namespace quillet::evaluation
