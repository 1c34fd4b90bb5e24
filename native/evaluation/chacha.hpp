#pragma once
// Deterministic random source of the Monte Carlo simulation: a 64-bit seed
// expanded into a 32-byte key by the PCG32 output step, the ChaCha stream
// cipher with 8 rounds as keystream, a rejection-zone uniform draw and a
// Fisher-Yates shuffle from the end. The same seed gives the same stream on
// every machine.
#include <array>
#include <cstdint>
#include <span>

namespace quillet::evaluation {

using ChaChaKey = std::array<std::uint8_t, 32>;
using ChaChaState = std::array<std::uint32_t, 16>;

// Eight PCG32 (XSH-RR) outputs from the state `seed`, each stored
// little-endian, in order.
ChaChaKey pcg32_expand_seed(std::uint64_t seed);

// The ChaCha block function: `rounds` rounds (even) over `input`, then the
// input added word by word.
ChaChaState chacha_block(const ChaChaState& input, int rounds);

// Input state for a key, a 64-bit block counter (words 12-13) and a 64-bit
// stream number (words 14-15).
ChaChaState chacha_input(const ChaChaKey& key, std::uint64_t counter, std::uint64_t stream);

// ChaCha8 keystream read as consecutive little-endian 32-bit words, block
// counter from 0, stream 0.
class ChaCha8Rng {
 public:
  explicit ChaCha8Rng(const ChaChaKey& key);
  static ChaCha8Rng from_seed(std::uint64_t seed) { return ChaCha8Rng(pcg32_expand_seed(seed)); }

  std::uint32_t next_u32();

  // Uniform in 0..range-1 (range >= 1): widening multiply, with the draws
  // whose low half falls above the rejection zone drawn again.
  std::uint32_t below(std::uint32_t range);

 private:
  void refill();

  ChaChaKey key_;
  std::uint64_t counter_ = 0;
  ChaChaState block_{};
  std::size_t next_word_ = 16;
};

// Fisher-Yates from the end: for i = n-1 down to 1, swap element i with a
// uniform j in 0..i. Fewer than two elements draw nothing.
void shuffle(std::span<std::uint8_t> values, ChaCha8Rng& rng);

}  // namespace quillet::evaluation
