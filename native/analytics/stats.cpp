/*
 * Condenses a newest-first spin history into two records. One takes hot and cold numbers and
 * sector rates from the 50 newest spins, dormant numbers from the 37 newest, and gaps from the
 * whole history. The other counts the wheel distances between successive results and derives their
 * mean, spread and up to three most frequent values, either from the history or from counts the
 * caller has kept. Invalid numbers are left out of the per-number tallies but still hold a place
 * in the history, so they count towards windows, percentages and gaps.
 */
#include "analytics/stats.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "common/numeric.hpp"

namespace quillet::analytics {

using wheel::history_distances;
using wheel::in_sector;
using wheel::is_valid_number;
using wheel::Sector;
using wheel::sector_members;
using wheel::sector_share;

namespace {

constexpr std::size_t kRecentWindow = 50;
constexpr std::size_t kDormantWindow = 37;
constexpr std::size_t kMinForCold = 10;
// An even spread gives a number about 1.35 appearances in 50 spins, so 3 is a little over twice
// that.
constexpr std::uint32_t kHotMinCount = 3;
constexpr std::size_t kMaxHot = 10;
constexpr std::uint64_t kGapAlert = 74;
constexpr std::size_t kMaxHotDistances = 3;

// Which numbers occur among the `window` newest spins.
std::array<bool, kPockets> seen_in(SpinHistory history, std::size_t window) {
  std::array<bool, kPockets> seen{};
  for (std::size_t i = 0; i < std::min(window, history.size()); ++i) {
    if (is_valid_number(history[i])) seen[history[i]] = true;
  }
  return seen;
}

std::vector<SpinNumber> missing(const std::array<bool, kPockets>& seen) {
  std::vector<SpinNumber> out;
  for (int n = 0; n < kPockets; ++n) {
    if (!seen[n]) out.push_back(static_cast<SpinNumber>(n));
  }
  return out;
}

SectorStat sector_stat(SpinHistory recent, Sector sector, double expected) {
  SectorStat s;
  for (const SpinNumber n : recent) {
    if (in_sector(sector, n)) ++s.hits;
  }
  s.total = static_cast<std::uint32_t>(sector_members(sector).size());
  // Invalid spins stay in the denominator: 20 hits in 50 spins give 40.0 even if 10 of the 50 are
  // invalid. An empty window gives 0 instead of a division by zero.
  const double p = recent.empty()
                       ? 0.0
                       : static_cast<double>(s.hits) / static_cast<double>(recent.size()) * 100.0;
  s.pct = round_dp(p, 1);
  s.expected = expected;
  // Starts from the unrounded p and from sector_share, not from pct and expected, so it can differ
  // slightly from the difference of those two fields.
  s.deviation = round_dp(p - sector_share(sector), 1);
  return s;
}

}  // namespace

AllStatsResult calculate_all_stats(SpinHistory history) {
  AllStatsResult r;
  const std::size_t length = history.size();
  const SpinHistory recent = history.first(std::min(length, kRecentWindow));

  std::array<std::uint32_t, kPockets> counts{};
  for (const SpinNumber n : recent) {
    if (is_valid_number(n)) ++counts[n];
  }

  std::vector<SpinNumber> hot;
  for (int n = 0; n < kPockets; ++n) {
    if (counts[n] >= kHotMinCount) hot.push_back(static_cast<SpinNumber>(n));
  }
  // The list is built in ascending order and the sort is stable, so equal counts stay ascending
  // and the cut at ten is repeatable. With 3 and 8 drawn four times and 17 five times, the order
  // is 17, 3, 8.
  std::stable_sort(hot.begin(), hot.end(),
                   [&](SpinNumber a, SpinNumber b) { return counts[a] > counts[b]; });
  if (hot.size() > kMaxHot) hot.resize(kMaxHot);
  r.hot_numbers = std::move(hot);

  // Cold numbers need ten spins, dormant ones have no minimum: an empty history gives no cold
  // numbers and all 37 as dormant.
  if (length >= kMinForCold) r.cold_numbers = missing(seen_in(history, kRecentWindow));
  r.dormant_numbers = missing(seen_in(history, kDormantWindow));

  r.sector_stats.voisins = sector_stat(recent, Sector::Voisins, 45.9);
  r.sector_stats.tier = sector_stat(recent, Sector::Tiers, 32.4);
  r.sector_stats.orphelins = sector_stat(recent, Sector::Orphelins, 21.6);
  r.sector_stats.zero = sector_stat(recent, Sector::Zero, 18.9);

  // Spins since the last appearance: the index of the newest occurrence.
  for (auto& gap : r.number_gaps) gap.current = length;
  // Going from the oldest spin to the newest lets the newest occurrence write last. The index is
  // tested before it is decremented, so the unsigned value ends the loop at 0. A number that never
  // came keeps the history length set above.
  for (std::size_t i = length; i-- > 0;) {
    if (is_valid_number(history[i])) r.number_gaps[history[i]].current = i;
  }
  // Longest gap between successive appearances, oldest to newest.
  std::array<std::uint64_t, kPockets> last_seen{};
  std::array<bool, kPockets> seen_before{};
  for (std::size_t chrono = 0; chrono < length; ++chrono) {
    const SpinNumber n = history[length - 1 - chrono];
    if (!is_valid_number(n)) continue;
    // A gap needs two appearances, so the first one only records its place. A number drawn at 2, 5
    // and 12 has gaps 3 and 7 and a max of 7; the stretch since its last appearance is not
    // included, and a single appearance leaves 0.
    if (seen_before[n])
      r.number_gaps[n].max = std::max(r.number_gaps[n].max, chrono - last_seen[n]);
    seen_before[n] = true;
    last_seen[n] = chrono;
  }
  for (int n = 0; n < kPockets; ++n) {
    auto& gap = r.number_gaps[n];
    gap.alert = gap.current >= kGapAlert;
    if (gap.alert) r.max_gap_alerts.push_back(static_cast<SpinNumber>(n));
  }
  return r;
}

DistanceHeatmapData get_distance_heatmap(SpinHistory history) {
  DistanceHeatmapData r;
  const std::size_t length = history.size();
  if (length < 2) return r;
  // Counts pairs of spins, including those with an invalid number, so it can exceed the sum of
  // distance_counts.
  r.total_spins = length - 1;

  std::vector<int> distances = history_distances(history);
  for (const int d : distances) {
    const int slot = d + 18;  // distances run from -18 to 18
    ++r.distance_counts[static_cast<std::size_t>(slot)];
  }
  if (!distances.empty()) {
    const double n = static_cast<double>(distances.size());
    r.avg_distance = std::accumulate(distances.begin(), distances.end(), 0.0) / n;
    double squares = 0.0;
    for (const int d : distances) squares += (d - r.avg_distance) * (d - r.avg_distance);
    r.std_dev = std::sqrt(squares / n);
  }

  std::array<int, kPockets> order{};
  std::iota(order.begin(), order.end(), 0);
  // Equal counts keep the lower distance first: if -1 and 1 are tied, -1 leads.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return r.distance_counts[a] > r.distance_counts[b]; });
  for (std::size_t i = 0; i < kMaxHotDistances; ++i) {
    // Distances that never occurred are passed over, so fewer than three may be listed.
    if (r.distance_counts[order[i]] > 0) r.hot_distances.push_back(order[i] - 18);
  }
  return r;
}

DistanceHeatmapData distance_heatmap_from_counts(
    const std::array<std::uint64_t, kPockets>& distance_counts, std::uint64_t history_length) {
  DistanceHeatmapData r;
  if (history_length < 2) return r;
  r.total_spins = history_length - 1;
  std::uint64_t n = 0;
  std::int64_t sum = 0;
  for (int k = 0; k < kPockets; ++k) {
    const std::uint64_t c = distance_counts[static_cast<std::size_t>(k)];
    r.distance_counts[static_cast<std::size_t>(k)] = static_cast<std::uint32_t>(c);
    n += c;
    // The cast to signed matters: multiplied as unsigned, a negative k - 18 would wrap to a huge
    // value. Ten distances of -1 and nine of 1 give sum -1 and n 19, a mean of about -0.053.
    sum += static_cast<std::int64_t>(c) * (k - 18);
  }
  if (n > 0) {
    const double count = static_cast<double>(n);
    r.avg_distance = static_cast<double>(sum) / count;
    double squares = 0.0;
    for (int k = 0; k < kPockets; ++k) {
      const double d = (k - 18) - r.avg_distance;
      // Each slot adds its squared deviation once per distance counted in it, which equals summing
      // over the full list.
      squares += static_cast<double>(distance_counts[static_cast<std::size_t>(k)]) * d * d;
    }
    r.std_dev = std::sqrt(squares / count);
  }
  std::array<int, kPockets> order{};
  std::iota(order.begin(), order.end(), 0);
  // The ranking and its tie rule must match get_distance_heatmap, or the same spins would show
  // different hot distances on the two paths.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return r.distance_counts[a] > r.distance_counts[b]; });
  for (std::size_t i = 0; i < kMaxHotDistances; ++i) {
    if (r.distance_counts[order[i]] > 0) r.hot_distances.push_back(order[i] - 18);
  }
  return r;
}

Json to_json(const SectorStat& stat) {
  Json j = Json::object();
  j["hits"] = stat.hits;
  j["total"] = stat.total;
  j["pct"] = json_number(stat.pct);
  j["expected"] = json_number(stat.expected);
  j["deviation"] = json_number(stat.deviation);
  return j;
}

Json to_json(const NumberGap& gap) {
  Json j = Json::object();
  j["current"] = gap.current;
  j["max"] = gap.max;
  j["avg"] = json_number(gap.avg);
  j["alert"] = gap.alert;
  return j;
}

Json to_json(const AllStatsResult& result) {
  Json sectors = Json::object();
  sectors["voisins"] = to_json(result.sector_stats.voisins);
  sectors["tier"] = to_json(result.sector_stats.tier);
  sectors["orphelins"] = to_json(result.sector_stats.orphelins);
  sectors["zero"] = to_json(result.sector_stats.zero);
  Json gaps = Json::array();
  // The objects carry no number of their own; the place in the array is the number, so the order
  // must be kept.
  for (const auto& g : result.number_gaps) gaps.push_back(to_json(g));

  Json j = Json::object();
  j["hot_numbers"] = result.hot_numbers;
  j["cold_numbers"] = result.cold_numbers;
  j["dormant_numbers"] = result.dormant_numbers;
  j["sector_stats"] = std::move(sectors);
  j["number_gaps"] = std::move(gaps);
  j["max_gap_alerts"] = result.max_gap_alerts;
  return j;
}

Json to_json(const DistanceHeatmapData& data) {
  Json j = Json::object();
  j["distance_counts"] = data.distance_counts;
  j["total_spins"] = data.total_spins;
  j["hot_distances"] = data.hot_distances;
  j["avg_distance"] = json_number(data.avg_distance);
  j["std_dev"] = json_number(data.std_dev);
  return j;
}

}  // namespace quillet::analytics
