/*
 * Sizes a stake from the capital, the count of numbers covered and a confidence percentage.
 * Confidence lifts the win probability, which with the payout odds gives the edge; the Kelly
 * fraction, the whole-chip stake and the cap follow from there.
 */
#include "analytics/kelly.hpp"

#include <algorithm>
#include <cmath>

#include "common/numeric.hpp"
#include "wheel/wheel.hpp"

namespace quillet::analytics {

using wheel::kPockets;
using wheel::net_odds;

KellyBetResult calculate_kelly_bet(double capital, std::uint64_t numbers_played, double confidence,
                                   double chip_value, double safety_factor) {
  KellyBetResult r;
  if (!(capital > 0.0) || numbers_played == 0) return r;

  const double k = static_cast<double>(numbers_played);
  const double b = net_odds(k);
  // Five numbers at confidence 50 give 5 / 37 * 1.1, about 0.149.
  const double p = k / kPockets * (1.0 + 0.2 * confidence / 100.0);
  const double e = p * b - (1.0 - p);
  double full = 0.0;
  // Odds of 0 or less, or a negative edge, leave full at 0, so no negative stake arises.
  if (b > 0.0) {
    const double quotient = e / b;
    if (quotient > 0.0) full = quotient;
  }

  r.kelly_fraction = safety_factor * full;
  r.edge = e * 100.0;
  // Capital 1000, fraction 0.012 and chip 5 give 12 / 5 = 2.4, rounded up to 3 chips, or 15.
  const double raw = r.kelly_fraction > 0.0
                         ? std::ceil(capital * r.kelly_fraction / chip_value) * chip_value
                         : 0.0;
  r.max_safe_bet = 0.05 * capital;
  // A chip value of 0 makes raw infinity times 0, which is NaN; the stake then becomes the cap.
  r.recommended_bet =
      std::isnan(raw) ? r.max_safe_bet : std::max(std::min(r.max_safe_bet, raw), 0.0);
  r.should_bet = r.kelly_fraction > 0.001 && r.edge > 0.0;
  r.bet_percentage = std::min(r.recommended_bet / capital * 100.0, 100.0);
  return r;
}

Json to_json(const KellyBetResult& result) {
  Json j = Json::object();
  j["recommended_bet"] = json_number(result.recommended_bet);
  j["kelly_fraction"] = json_number(result.kelly_fraction);
  j["edge"] = json_number(result.edge);
  j["should_bet"] = result.should_bet;
  j["bet_percentage"] = json_number(result.bet_percentage);
  j["max_safe_bet"] = json_number(result.max_safe_bet);
  return j;
}

}  // namespace quillet::analytics
