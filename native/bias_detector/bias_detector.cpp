/*
 * Judges from roulette results whether single numbers or a stretch of the wheel come up too often,
 * and turns the verdict into playing advice with French texts. The list overloads reduce the spins
 * to a count per number and hand it, with the list length, to the count overloads, which do the
 * statistics. full_analysis gives the same counts to both tests, merges their suggestions and
 * levels, and writes the summary last because it reads the merged fields. The to_json overloads
 * nest in the same way as the result records. Nothing is kept between calls.
 */
#include "bias_detector/bias_detector.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/numeric.hpp"
#include "wheel/wheel.hpp"

namespace quillet::bias_detector {
namespace {

using wheel::is_valid_number;
using wheel::kPockets;
using wheel::number_at;
using wheel::wheel_position;

// How often each number 0..36 occurs; other values are left out.
NumberCounts count_numbers(SpinList spins) {
  NumberCounts counts{};
  for (const SpinNumber s : spins) {
    // The check must come before the index: a SpinNumber can hold up to 255, while counts has 37
    // entries.
    if (is_valid_number(s)) ++counts[s];
  }
  return counts;
}

// Whole number, an exact half going to the even neighbour.
double round_half_even(double value) {
  // Working from the floor makes negative halves come out right too: 122.5 gives 122, 123.5 gives
  // 124 and -2.5 gives -2. Adding 0.0 turns a negative zero into a plain one.
  const double floor = std::floor(value);
  const double fraction = value - floor;
  if (fraction < 0.5) return floor + 0.0;
  if (fraction > 0.5) return floor + 1.0;
  return std::fmod(floor, 2.0) == 0.0 ? floor + 0.0 : floor + 1.0;
}

// Strict comparisons on the rounded value.
BiasLevel level_of(double chi_square) {
  // Tested from the highest threshold down, so the first match is the strongest level. Since the
  // caller rounds to 2 decimals first, a raw sum of 50.996 arrives as 51.00 and counts as Weak.
  if (chi_square > kStrongThreshold) return BiasLevel::Strong;
  if (chi_square > kModerateThreshold) return BiasLevel::Moderate;
  if (chi_square > kWeakThreshold) return BiasLevel::Weak;
  return BiasLevel::None;
}

std::vector<SpinNumber> first_of(const std::vector<SpinNumber>& list, std::size_t limit) {
  // The limit is cut to the list size, so a short or empty list is copied whole instead of being
  // read past its end.
  return {list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(limit, list.size()))};
}

// Expects `hot` with the largest deviation first, so that cutting it to the level's limit keeps
// the most marked numbers. The message still gives the full count: with 12 hot numbers at
// Moderate, it says 12 and 10 are suggested.
PlayRecommendation recommend(BiasLevel level, double chi_square,
                             const std::vector<SpinNumber>& hot) {
  const std::string chi = format_shortest(chi_square);
  const std::string h = std::to_string(hot.size());
  switch (level) {
    case BiasLevel::Strong:
      return {PlayAction::PlayAggressive, 90, first_of(hot, kHotSuggestedStrong),
              "BIAIS FORT DETECTE (χ²=" + chi + "). " + h +
                  " numéros HOT identifiés. Mise agressive recommandée.",
              1.5};
    case BiasLevel::Moderate:
      return {PlayAction::PlayNormal, 75, first_of(hot, kHotSuggestedModerate),
              "BIAIS MODERE (χ²=" + chi + "). " + h + " numéros HOT. Mise normale recommandée.",
              1.0};
    case BiasLevel::Weak:
      return {PlayAction::PlayCautious, 60, first_of(hot, kHotSuggestedWeak),
              "BIAIS FAIBLE (χ²=" + chi + "). Mise prudente recommandée.", 0.5};
    default:
      return {PlayAction::DontPlay,
              0,
              {},
              "PAS DE BIAIS SIGNIFICATIF (χ²=" + chi +
                  "). Roue apparemment équilibrée. Mode observation recommandé.",
              0.0};
  }
}

// The other fields keep their defaults: both statistics 0, no bias, and no dominant sector.
SectorBiasResult no_sector_result(std::string message) {
  SectorBiasResult result;
  result.message = std::move(message);
  return result;
}

bool is_playable(BiasLevel level) {
  // Levels are listed by name because InsufficientData comes after Strong in the enumeration; a
  // comparison such as `level >= Weak` would make it playable.
  return level == BiasLevel::Weak || level == BiasLevel::Moderate || level == BiasLevel::Strong;
}

std::string_view summary_mark(BiasLevel level) {
  switch (level) {
    case BiasLevel::Weak:
      return "🟠";
    case BiasLevel::Moderate:
      return "🟡";
    case BiasLevel::Strong:
      return "🟢";
    default:
      return "🔴";
  }
}

std::string_view summary_label(BiasLevel level) {
  switch (level) {
    case BiasLevel::Weak:
      return "WEAK";
    case BiasLevel::Moderate:
      return "MODERATE";
    case BiasLevel::Strong:
      return "STRONG";
    default:
      return "NONE";
  }
}

// Reads overall_bias, playable and suggested_numbers, so the caller must have filled them in. The
// 100 and 50.998 in the texts are written out by hand and have to follow kMinimumSpins and
// kWeakThreshold.
std::string summarise(const FullBiasAnalysis& a) {
  const BiasResult& chi = a.chi_square;
  const std::string n = std::to_string(chi.total_spins);
  // Below the minimum no statistic was computed, so the text stops at the progress line and the
  // chi-square message.
  if (a.overall_bias == BiasLevel::InsufficientData) {
    return "⏳ COLLECTE EN COURS: " + n + "/100 spins\n" + chi.recommendation.message;
  }
  std::vector<std::string> lines;
  lines.push_back(std::string(summary_mark(a.overall_bias)) + " BIAIS " +
                  std::string(summary_label(a.overall_bias)) + " - " + n + " spins analysés");
  lines.push_back("Chi²: " + format_shortest(chi.chi_square_value) + " (seuil 95%: 50.998)");
  if (a.ks_sector.has_sector_bias) {
    lines.push_back("Secteur biaisé détecté (KS: " + format_shortest(a.ks_sector.ks_statistic) +
                    ")");
  }
  if (a.playable) {
    std::string hot_line;
    std::size_t shown = 0;
    for (const BiasedNumber& b : chi.biased_numbers) {
      // The list mixes hot and cold numbers by size of deviation. Cold ones are passed over before
      // the limit is checked, so they don't use up any of the five places.
      if (b.direction != BiasDirection::Hot) continue;
      if (shown == kHotInSummary) break;
      hot_line += (shown == 0 ? "Numéros HOT: " : ", ");
      // The plus sign can be fixed text because a hot number has a positive deviation.
      hot_line += std::to_string(b.number) + "(+" +
                  format_shortest(round_half_even(b.deviation_percent)) + "%)";
      ++shown;
    }
    // A sector bias alone can make the result playable without any hot number; the line is then
    // left out.
    if (shown > 0) lines.push_back(std::move(hot_line));
    lines.push_back("Kelly x" + format_shortest(chi.recommendation.kelly_multiplier) + " | " +
                    std::to_string(a.suggested_numbers.size()) + " numéros suggérés");
  } else {
    lines.emplace_back("Mode OBSERVATION recommandé - pas de mise.");
  }
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

Json numbers_json(const std::vector<SpinNumber>& numbers) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  Json out = Json::array();
  for (const SpinNumber n : numbers) out.push_back(n);
  return out;
}

}  // namespace

std::string_view to_string(BiasLevel level) {
  switch (level) {
    case BiasLevel::None:
      return "None";
    case BiasLevel::Weak:
      return "Weak";
    case BiasLevel::Moderate:
      return "Moderate";
    case BiasLevel::Strong:
      return "Strong";
    case BiasLevel::InsufficientData:
      return "InsufficientData";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so compilers can
  // warn when a new level isn't handled.
  return "InsufficientData";
}

std::string_view to_string(BiasDirection direction) {
  return direction == BiasDirection::Hot ? "Hot" : "Cold";
}

std::string_view to_string(PlayAction action) {
  switch (action) {
    case PlayAction::PlayAggressive:
      return "PlayAggressive";
    case PlayAction::PlayNormal:
      return "PlayNormal";
    case PlayAction::PlayCautious:
      return "PlayCautious";
    case PlayAction::DontPlay:
      return "DontPlay";
    case PlayAction::Wait:
      return "Wait";
  }
  return "Wait";
}

BiasResult BiasDetector::chi_square_test(SpinList spins) const {
  // A short list isn't counted: the other overload returns before it reads the counts, so zeros
  // will do.
  if (spins.size() < kMinimumSpins) return chi_square_test(NumberCounts{}, spins.size());
  return chi_square_test(count_numbers(spins), spins.size());
}

// `total` sets the expected count, so values above 36 raise it although they add to no number's
// observed count.
BiasResult BiasDetector::chi_square_test(const NumberCounts& counts, std::uint64_t total) const {
  BiasResult result;
  const std::uint64_t n = total;
  result.total_spins = n;
  if (n < kMinimumSpins) {
    // The subtraction can't wrap, since n is below the minimum here. bias_level stays
    // InsufficientData and the action stays Wait, both from the defaults.
    result.recommendation.message =
        "Données insuffisantes. Il manque " + std::to_string(kMinimumSpins - n) +
        " spins pour une analyse fiable (" + std::to_string(n) + "/100).";
    return result;
  }

  // At least 100 / 37 = 2.70 here, so the divisions below never meet zero.
  const double expected = static_cast<double>(n) / kPockets;
  double sum = 0.0;
  for (int j = 0; j < kPockets; ++j) {
    const double observed = static_cast<double>(counts[j]);
    const double diff = observed - expected;
    const double term = diff * diff / expected;
    sum += term;
    // Compares the unrounded term. With 100 spins, a number seen 6 times has (6 - 2.70)² / 2.70 =
    // 4.02 and is listed as Hot at +122 %. One never seen has a term equal to the expected count,
    // so it is listed as Cold only from 143 spins on.
    if (term > kPerNumberThreshold) {
      result.biased_numbers.push_back({
          static_cast<SpinNumber>(j),
          static_cast<std::uint32_t>(counts[j]),
          round_dp(expected, 2),
          round_dp(diff / expected * 100.0, 2),
          observed > expected ? BiasDirection::Hot : BiasDirection::Cold,
          round_dp(term, 2),
      });
    }
  }
  result.chi_square_value = round_dp(sum, 2);
  result.bias_level = level_of(result.chi_square_value);

  // Numbers were added in ascending order, and the stable sort keeps that order between equal
  // deviations, so the result is reproducible. The hot list below inherits this order.
  std::stable_sort(result.biased_numbers.begin(), result.biased_numbers.end(),
                   [](const BiasedNumber& a, const BiasedNumber& b) {
                     return std::abs(a.deviation_percent) > std::abs(b.deviation_percent);
                   });
  std::vector<SpinNumber> hot;
  for (const BiasedNumber& b : result.biased_numbers) {
    if (b.direction == BiasDirection::Hot) hot.push_back(b.number);
  }
  result.recommendation = recommend(result.bias_level, result.chi_square_value, hot);
  return result;
}

SectorBiasResult BiasDetector::ks_sector_test(SpinList spins) const {
  if (spins.size() < kMinimumSpins) return ks_sector_test(NumberCounts{}, spins.size());
  return ks_sector_test(count_numbers(spins), spins.size());
}

SectorBiasResult BiasDetector::ks_sector_test(const NumberCounts& counts,
                                              std::uint64_t total) const {
  if (total < kMinimumSpins) {
    return no_sector_result("Données insuffisantes pour le test de secteur.");
  }

  // Positions take only 37 values, so a count per position is the sorted
  // sample: samples i = start .. start+count-1 all sit at that position.
  std::array<std::uint64_t, kPockets> at_position{};
  // Counts valid results only, so this test's sample can be smaller than `total`.
  std::uint64_t m = 0;
  for (int n = 0; n < kPockets; ++n) {
    const std::uint64_t c = counts[static_cast<std::size_t>(n)];
    at_position[static_cast<std::size_t>(wheel_position(static_cast<SpinNumber>(n)))] += c;
    m += c;
  }
  // Possible even with 100 spins or more, when all values are above 36. Going on would divide by
  // zero.
  if (m == 0) return no_sector_result("Aucune position valide trouvée.");

  const double md = static_cast<double>(m);
  // The sample's distribution steps from i/m to (i+1)/m at sample i, so the gap to x is measured
  // on both sides of the step.
  const auto distance = [md](std::uint64_t i, double x) {
    const double above = std::abs(static_cast<double>(i + 1) / md - x);
    const double below = std::abs(x - static_cast<double>(i) / md);
    return std::max(above, below);
  };
  // Within a run of equal x, both terms are monotone in i on either side of
  // x, so the run's largest distance is at its first or last sample.
  double d_max = -1.0;
  int peak = 0;
  std::uint64_t start = 0;
  for (int p = 0; p < kPockets; ++p) {
    const std::uint64_t count = at_position[static_cast<std::size_t>(p)];
    if (count == 0) continue;
    const double x = static_cast<double>(p) / kPockets;
    const double d = std::max(distance(start, x), distance(start + count - 1, x));
    // The strict comparison keeps the lowest position on a tie, and the start value of -1 lets the
    // first occupied position in.
    if (d > d_max) {
      d_max = d;
      peak = p;
    }
    // Moves on to the index of the first sample in the next occupied position.
    start += count;
  }

  const double critical = kKsCoefficient / std::sqrt(md);
  SectorBiasResult result;
  result.ks_statistic = round_dp(d_max, 4);
  result.critical_value = round_dp(critical, 4);
  const std::string ks = format_shortest(result.ks_statistic);
  const std::string c = format_shortest(result.critical_value);
  // Decided on the unrounded values, so the message can show two equal figures. With 100 valid
  // results the critical value is 1.358 / 10 = 0.1358.
  if (d_max > critical) {
    result.has_sector_bias = true;
    std::vector<SpinNumber> sector;
    sector.reserve(kSectorSize);
    // Positions can leave 0 to 36: peak 0 asks for -4 to 4 and peak 36 for 32 to 40, so number_at
    // has to accept both.
    for (int k = -kSectorHalfWidth; k <= kSectorHalfWidth; ++k)
      sector.push_back(number_at(peak + k));
    result.dominant_sector = std::move(sector);
    result.peak_wheel_position = static_cast<std::uint8_t>(peak);
    result.message = "Biais de secteur détecté (KS=" + ks + " > " + c +
                     "). Secteur dominant autour de la position " + std::to_string(peak) + ".";
  } else {
    result.message = "Pas de biais de secteur significatif (KS=" + ks + " <= " + c + ").";
  }
  return result;
}

FullBiasAnalysis BiasDetector::full_analysis(SpinList spins) const {
  return full_analysis(count_numbers(spins), spins.size());
}

FullBiasAnalysis BiasDetector::full_analysis(const NumberCounts& counts,
                                             std::uint64_t total) const {
  FullBiasAnalysis a;
  a.chi_square = chi_square_test(counts, total);
  a.ks_sector = ks_sector_test(counts, total);

  // One flag per number merges the two lists: a number that is both hot and in the sector appears
  // once, and the loop over the flags yields ascending order.
  std::array<bool, kPockets> suggested{};
  for (const SpinNumber s : a.chi_square.recommendation.suggested_numbers) suggested[s] = true;
  if (a.ks_sector.dominant_sector) {
    for (const SpinNumber s : *a.ks_sector.dominant_sector) suggested[s] = true;
  }
  for (int j = 0; j < kPockets; ++j) {
    if (suggested[static_cast<std::size_t>(j)])
      a.suggested_numbers.push_back(static_cast<SpinNumber>(j));
  }

  const BiasLevel chi_level = a.chi_square.bias_level;
  // A sector bias lifts None or Weak to Moderate and leaves higher levels alone. InsufficientData
  // can't be lifted, because the sector test applies the same minimum to the same total.
  a.overall_bias =
      a.ks_sector.has_sector_bias && (chi_level == BiasLevel::None || chi_level == BiasLevel::Weak)
          ? BiasLevel::Moderate
          : chi_level;
  a.playable = is_playable(a.overall_bias);
  a.summary = summarise(a);
  return a;
}

Json to_json(const BiasedNumber& value) {
  Json out = Json::object();
  out["number"] = value.number;
  out["observed"] = value.observed;
  out["expected"] = json_number(value.expected);
  out["deviation_percent"] = json_number(value.deviation_percent);
  out["direction"] = to_string(value.direction);
  out["contribution"] = json_number(value.contribution);
  return out;
}

Json to_json(const PlayRecommendation& value) {
  Json out = Json::object();
  out["action"] = to_string(value.action);
  out["confidence"] = value.confidence;
  out["suggested_numbers"] = numbers_json(value.suggested_numbers);
  out["message"] = value.message;
  out["kelly_multiplier"] = json_number(value.kelly_multiplier);
  return out;
}

Json to_json(const BiasResult& value) {
  Json out = Json::object();
  out["chi_square_value"] = json_number(value.chi_square_value);
  out["degrees_of_freedom"] = value.degrees_of_freedom;
  out["bias_level"] = to_string(value.bias_level);
  Json numbers = Json::array();
  for (const BiasedNumber& b : value.biased_numbers) numbers.push_back(to_json(b));
  out["biased_numbers"] = std::move(numbers);
  out["total_spins"] = value.total_spins;
  out["recommendation"] = to_json(value.recommendation);
  return out;
}

Json to_json(const SectorBiasResult& value) {
  Json out = Json::object();
  out["ks_statistic"] = json_number(value.ks_statistic);
  out["critical_value"] = json_number(value.critical_value);
  out["has_sector_bias"] = value.has_sector_bias;
  // Without a sector the key is still sent, as null. peak_wheel_position is then 0, which is also
  // a real position, so has_sector_bias tells the two cases apart.
  out["dominant_sector"] =
      value.dominant_sector ? numbers_json(*value.dominant_sector) : Json(nullptr);
  out["peak_wheel_position"] = value.peak_wheel_position;
  out["message"] = value.message;
  return out;
}

Json to_json(const FullBiasAnalysis& value) {
  Json out = Json::object();
  out["chi_square"] = to_json(value.chi_square);
  out["ks_sector"] = to_json(value.ks_sector);
  out["overall_bias"] = to_string(value.overall_bias);
  out["suggested_numbers"] = numbers_json(value.suggested_numbers);
  out["playable"] = value.playable;
  out["summary"] = value.summary;
  return out;
}

}  // namespace quillet::bias_detector
