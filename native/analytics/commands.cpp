// The wheel analytics commands of the command table.
#include <cstdint>

#include "analytics/commands.hpp"

#include "analytics/advanced.hpp"
#include "analytics/kelly.hpp"
#include "analytics/markov.hpp"
#include "analytics/signature.hpp"
#include "analytics/stats.hpp"

namespace quillet::analytics {

using bridge::Args;
using bridge::Reply;
using bridge::SpinList;

// Arguments are decoded one statement at a time, in the order of the table,
// so the first bad one is the one reported.
std::vector<bridge::Command> commands() {
  // Each entry pairs a command name with a handler that decodes its arguments, computes and wraps
  // the JSON in a success reply. The handlers capture nothing, so calls share no state through
  // this table.
  return {
      {"calculate_all_stats",
       [](const Args& args) {
         const auto history = args.required<SpinList>("history");
         return Reply::success(to_json(calculate_all_stats(history)));
       }},

      {"get_distance_heatmap",
       [](const Args& args) {
         const auto history = args.required<SpinList>("history");
         return Reply::success(to_json(get_distance_heatmap(history)));
       }},

      {"get_markov_predictions",
       [](const Args& args) {
         const auto history = args.required<SpinList>("history");
         // An upper limit, not a promise: fewer successors seen, or a history under 10 spins, give
         // a shorter or empty list and still a success reply.
         const auto count = args.required<std::uint64_t>("count");
         // When left out, this is the same 0.97 the combined prediction uses, so both then weigh
         // the history alike.
         const auto decay = args.optional<double>("decayFactor", kDefaultMarkovDecay);
         return Reply::success(to_json(get_markov_predictions_with_decay(history, count, decay)));
       }},

      {"get_signature_predictions",
       [](const Args& args) {
         const auto history = args.required<SpinList>("history");
         const auto count = args.required<std::uint64_t>("count");
         return Reply::success(to_json(get_signature_predictions(history, count)));
       }},

      {"calculate_kelly_bet",
       [](const Args& args) {
         // The two scales differ: confidence is a percentage, so 50 means half, while safetyFactor
         // is a plain multiplier, so 0.5 means half. Capital of 0 or less, or no numbers, is not
         // refused here; the calculation answers with its neutral record.
         const auto capital = args.required<double>("capital");
         const auto numbers = args.required<std::uint64_t>("numbersPlayed");
         const auto confidence = args.required<double>("confidence");
         const auto chip = args.required<double>("chipValue");
         const auto safety = args.required<double>("safetyFactor");
         return Reply::success(
             to_json(calculate_kelly_bet(capital, numbers, confidence, chip, safety)));
       }},

      {"get_advanced_predictions",
       [](const Args& args) {
         const auto history = args.required<SpinList>("history");
         const auto capital = args.required<double>("capital");
         const auto chip = args.required<double>("chipValue");
         // Plays the part that safetyFactor has in calculate_kelly_bet. No confidence is taken
         // from the caller, since it is derived from the history.
         const auto safety = args.required<double>("kellySafety");
         const auto target = args.required<std::uint64_t>("targetCount");
         return Reply::success(
             to_json(get_advanced_predictions(history, capital, chip, safety, target)));
       }},
  };
}

}  // namespace quillet::analytics
