/*
 * Turns a 64-bit seed into a reproducible stream of 32-bit words and draws uniform indices from it
 * for shuffling. The seed becomes a key, the key and a block counter become an input state, and
 * the block function turns that state into sixteen words. The generator hands these out in order
 * and makes the next block only when they run out.
 */
#include "evaluation/chacha.hpp"

#include <bit>
#include <utility>

namespace quillet::evaluation {
namespace {

constexpr std::uint64_t kPcgMultiplier = 6364136223846793005ULL;
constexpr std::uint64_t kPcgIncrement = 11634580027462260723ULL;

// "expand 32-byte k"
constexpr std::array<std::uint32_t, 4> kSigma = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

// Each step uses the word just changed, so the order is fixed; additions wrap modulo 2^32.
constexpr void quarter_round(ChaChaState& s, int a, int b, int c, int d) {
  s[a] += s[b];
  s[d] ^= s[a];
  s[d] = std::rotl(s[d], 16);
  s[c] += s[d];
  s[b] ^= s[c];
  s[b] = std::rotl(s[b], 12);
  s[a] += s[b];
  s[d] ^= s[a];
  s[d] = std::rotl(s[d], 8);
  s[c] += s[d];
  s[b] ^= s[c];
  s[b] = std::rotl(s[b], 7);
}

std::uint32_t load_le(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

ChaChaKey pcg32_expand_seed(std::uint64_t seed) {
  ChaChaKey key{};
  std::uint64_t state = seed;
  for (std::size_t i = 0; i < 8; ++i) {
    // The state advances before each output and wraps modulo 2^64.
    state = state * kPcgMultiplier + kPcgIncrement;
    const auto xorshifted = static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27);
    // The top five bits give a rotation of 0 to 31.
    const auto rot = static_cast<int>(state >> 59);
    const std::uint32_t word = std::rotr(xorshifted, rot);
    for (std::size_t b = 0; b < 4; ++b) key[i * 4 + b] = static_cast<std::uint8_t>(word >> (8 * b));
  }
  return key;
}

ChaChaState chacha_block(const ChaChaState& input, int rounds) {
  ChaChaState s = input;
  for (int r = 0; r < rounds; r += 2) {
    // One pass is two rounds, first the columns, then the diagonals, hence the step of 2 and the
    // even round count.
    quarter_round(s, 0, 4, 8, 12);
    quarter_round(s, 1, 5, 9, 13);
    quarter_round(s, 2, 6, 10, 14);
    quarter_round(s, 3, 7, 11, 15);
    quarter_round(s, 0, 5, 10, 15);
    quarter_round(s, 1, 6, 11, 12);
    quarter_round(s, 2, 7, 8, 13);
    quarter_round(s, 3, 4, 9, 14);
  }
  for (std::size_t i = 0; i < s.size(); ++i) s[i] += input[i];
  return s;
}

ChaChaState chacha_input(const ChaChaKey& key, std::uint64_t counter, std::uint64_t stream) {
  ChaChaState s{};
  for (std::size_t i = 0; i < 4; ++i) s[i] = kSigma[i];
  for (std::size_t i = 0; i < 8; ++i) s[4 + i] = load_le(key.data() + 4 * i);
  s[12] = static_cast<std::uint32_t>(counter);
  s[13] = static_cast<std::uint32_t>(counter >> 32);
  s[14] = static_cast<std::uint32_t>(stream);
  s[15] = static_cast<std::uint32_t>(stream >> 32);
  return s;
}

ChaCha8Rng::ChaCha8Rng(const ChaChaKey& key) : key_(key) {}

void ChaCha8Rng::refill() {
  block_ = chacha_block(chacha_input(key_, counter_, 0), 8);
  ++counter_;
  next_word_ = 0;
}

std::uint32_t ChaCha8Rng::next_u32() {
  // The index starts at 16, so the first draw fills block 0.
  if (next_word_ == block_.size()) refill();
  return block_[next_word_++];
}

std::uint32_t ChaCha8Rng::below(std::uint32_t range) {
  // Zero would shift by 32 bits below, which is undefined.
  if (range == 0) return 0;
  // Accepting low halves up to a multiple of the range leaves each result the same number of
  // draws: for 37 the shift is 26 and the zone ends at 2483027967.
  const std::uint32_t zone = (range << std::countl_zero(range)) - 1;
  for (;;) {
    const std::uint64_t product = static_cast<std::uint64_t>(next_u32()) * range;
    if (static_cast<std::uint32_t>(product) <= zone)
      return static_cast<std::uint32_t>(product >> 32);
  }
}

void shuffle(std::span<std::uint8_t> values, ChaCha8Rng& rng) {
  // A history never approaches 2^32 spins (it travels as JSON text), so the
  // 32-bit draw covers every index.
  for (std::size_t i = values.size(); i-- > 1;) {
    const std::size_t j = rng.below(static_cast<std::uint32_t>(i + 1));
    std::swap(values[i], values[j]);
  }
}

}  // namespace quillet::evaluation
