#pragma once
// Fractional Kelly sizing of one bet spread over several straight-up numbers.
#include <cstdint>

#include "common/json.hpp"

namespace quillet::analytics {

struct KellyBetResult {
  double recommended_bet = 0.0;
  double kelly_fraction = 0.0;
  double edge = -2.7;  // percent; the house edge when nothing is known
  bool should_bet = false;
  double bet_percentage = 0.0;
  double max_safe_bet = 0.0;
};

// Stake for a bet on `numbers_played` numbers when `confidence` percent of
// extra information raises the win probability by up to one fifth. The
// stake is rounded up to whole chips and capped at 5 % of capital. Capital
// not above 0 or no numbers give the neutral record. Nothing is rounded.
KellyBetResult calculate_kelly_bet(double capital, std::uint64_t numbers_played, double confidence,
                                   double chip_value, double safety_factor);

Json to_json(const KellyBetResult& result);

}  // namespace quillet::analytics
