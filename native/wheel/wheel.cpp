/*
 * Turns a spin history into signed distances and answers sector questions, with sector_members as
 * the one lookup behind membership and share.
 */
#include "wheel/wheel.hpp"

#include <algorithm>

namespace quillet::wheel {

std::vector<int> history_distances(SpinHistory history) {
  std::vector<int> out;
  // Also keeps the unsigned size() - 1 below from wrapping on an empty history.
  if (history.size() < 2) return out;
  out.reserve(history.size() - 1);
  for (std::size_t i = 0; i + 1 < history.size(); ++i) {
    // The older spin has the higher index, so it goes first.
    if (const auto d = wheel_distance(history[i + 1], history[i])) out.push_back(*d);
  }
  return out;
}

std::span<const SpinNumber> sector_members(Sector sector) {
  switch (sector) {
    case Sector::Voisins:
      return VOISINS;
    case Sector::Tiers:
      return TIERS;
    case Sector::Orphelins:
      return ORPHELINS;
    case Sector::Zero:
      return ZERO_SECTOR;
  }
  return {};
}

bool in_sector(Sector sector, SpinNumber n) {
  const auto members = sector_members(sector);
  return std::find(members.begin(), members.end(), n) != members.end();
}

double sector_share(Sector sector) {
  // Without the cast, integer division would give 0.
  return static_cast<double>(sector_members(sector).size()) / kPockets * 100.0;
}

}  // namespace quillet::wheel
