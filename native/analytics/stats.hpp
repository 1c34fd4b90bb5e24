#pragma once
// Summaries of a spin history for the main screen: hot, cold and dormant
// numbers, sector hit rates, gaps since each number's last appearance, and
// the heatmap of wheel distances between successive results.
#include <array>
#include <cstdint>
#include <vector>

#include "common/json.hpp"
#include "wheel/wheel.hpp"

namespace quillet::analytics {

using wheel::kPockets;
using wheel::SpinHistory;
using wheel::SpinNumber;

struct SectorStat {
  std::uint32_t hits = 0;
  std::uint32_t total = 0;  // pockets in the sector
  double pct = 0.0;
  double expected = 0.0;
  double deviation = 0.0;
};

struct SectorStatsResult {
  SectorStat voisins;
  SectorStat tier;
  SectorStat orphelins;
  SectorStat zero;
};

struct NumberGap {
  std::uint64_t current = 0;
  std::uint64_t max = 0;
  double avg = 37.0;
  bool alert = false;
};

struct AllStatsResult {
  std::vector<SpinNumber> hot_numbers;
  std::vector<SpinNumber> cold_numbers;
  std::vector<SpinNumber> dormant_numbers;
  SectorStatsResult sector_stats;
  std::array<NumberGap, kPockets> number_gaps{};
  std::vector<SpinNumber> max_gap_alerts;
};

struct DistanceHeatmapData {
  // Element k counts the distances equal to k - 18.
  std::array<std::uint32_t, kPockets> distance_counts{};
  std::uint64_t total_spins = 0;
  std::vector<std::int32_t> hot_distances;
  double avg_distance = 0.0;
  double std_dev = 0.0;
};

AllStatsResult calculate_all_stats(SpinHistory history);
DistanceHeatmapData get_distance_heatmap(SpinHistory history);
// The heatmap of a history given by its length and how many of its
// consecutive pairs of valid numbers lie at each distance (element k:
// distance k - 18). The mean and spread are formed from the counts, so they
// may differ from get_distance_heatmap's in the last bits.
DistanceHeatmapData distance_heatmap_from_counts(
    const std::array<std::uint64_t, kPockets>& distance_counts, std::uint64_t history_length);

Json to_json(const SectorStat& stat);
Json to_json(const NumberGap& gap);
Json to_json(const AllStatsResult& result);
Json to_json(const DistanceHeatmapData& data);

}  // namespace quillet::analytics
