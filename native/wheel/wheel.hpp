#pragma once
// The European single-zero wheel: pocket order, positions, distances,
// neighbourhoods, the named sectors of the French layout and the payout.
// Constant tables and pure functions only.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillet::wheel {

// A spin result. 0..36 are pockets; 37..255 can arrive through the bridge and
// are "invalid numbers" that every analysis skips.
using SpinNumber = std::uint8_t;
// Newest spin first: element 0 fell last.
using SpinHistory = std::span<const SpinNumber>;

inline constexpr int kPockets = 37;

// Index = wheel position, value = number. Forward = increasing position.
inline constexpr std::array<SpinNumber, kPockets> WHEEL_ORDER = {
    0, 32, 15, 19, 4, 21, 2,  25, 17, 34, 6,  27, 13, 36, 11, 30, 8, 23, 10,
    5, 24, 16, 33, 1, 20, 14, 31, 9,  22, 18, 29, 7,  28, 12, 35, 3, 26};

// Index = number, value = wheel position (inverse of WHEEL_ORDER).
inline constexpr std::array<std::uint8_t, kPockets> WHEEL_POSITION = {
    0, 23, 6, 35, 4,  19, 10, 31, 16, 27, 18, 14, 33, 12, 25, 2, 21, 8, 29,
    3, 24, 5, 28, 17, 20, 7,  36, 11, 32, 30, 15, 26, 1,  22, 9, 34, 13};

constexpr bool is_valid_number(int n) { return n >= 0 && n <= 36; }

// Position of a valid number (callers check validity first).
constexpr int wheel_position(SpinNumber n) { return WHEEL_POSITION[n]; }

// Number at any signed position, taken modulo 37 (-1 -> 26, 37 -> 0).
constexpr SpinNumber number_at(std::int64_t position) {
  std::int64_t p = position % kPockets;
  if (p < 0) p += kPockets;
  return WHEEL_ORDER[static_cast<std::size_t>(p)];
}

// Signed distance -18..+18 from the older to the newer of two successive
// spins; empty when either is invalid.
constexpr std::optional<int> wheel_distance(SpinNumber older, SpinNumber newer) {
  if (!is_valid_number(older) || !is_valid_number(newer)) return std::nullopt;
  int d = wheel_position(newer) - wheel_position(older);
  if (d >= 19) d -= kPockets;
  if (d < -18) d += kPockets;
  return d;
}

// Distances of each consecutive pair (element i+1 -> element i), newest
// first; pairs with an invalid number are skipped.
std::vector<int> history_distances(SpinHistory history);

// The nine pockets at positions c-4..c+4 around a number (around 0 for an
// invalid number), listed in wheel order from c-4. Callers treat it as a set.
constexpr std::array<SpinNumber, 9> get_sector_from_number(SpinNumber n) {
  const int c = is_valid_number(n) ? wheel_position(n) : 0;
  std::array<SpinNumber, 9> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = number_at(c + static_cast<int>(i) - 4);
  return out;
}

enum class Sector { Voisins, Tiers, Orphelins, Zero };

// Members in wheel order.
inline constexpr std::array<SpinNumber, 17> VOISINS = {22, 18, 29, 7,  28, 12, 35, 3, 26,
                                                       0,  32, 15, 19, 4,  21, 2,  25};
inline constexpr std::array<SpinNumber, 12> TIERS = {27, 13, 36, 11, 30, 8, 23, 10, 5, 24, 16, 33};
inline constexpr std::array<SpinNumber, 8> ORPHELINS = {1, 20, 14, 31, 9, 17, 34, 6};
inline constexpr std::array<SpinNumber, 7> ZERO_SECTOR = {12, 35, 3, 26, 0, 32, 15};

std::span<const SpinNumber> sector_members(Sector sector);
bool in_sector(Sector sector, SpinNumber n);
// Share of the wheel in percent: size / 37 * 100.
double sector_share(Sector sector);

// A winning number returns 36 times the stake placed on it.
inline constexpr double kPayoutMultiplier = 36.0;
// Net odds of a stake spread evenly over n numbers: 36 / n - 1.
constexpr double net_odds(double numbers) { return kPayoutMultiplier / numbers - 1.0; }

}  // namespace quillet::wheel
