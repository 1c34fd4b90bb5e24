/*
 * Builds the bias entries of the command table, each pairing a command name with a handler that
 * captures nothing. A handler reads its required argument, calls one analysis function and wraps
 * the result in a success reply. The detector is created afresh for each call, which costs nothing
 * in results because it holds no state.
 */
#include "bias_detector/commands.hpp"

#include <cstdint>

#include "bias_detector/bias_detector.hpp"
#include "bias_detector/evidence.hpp"

namespace quillet::bias_detector {

std::vector<bridge::Command> commands() {
  using bridge::Args;
  using bridge::Reply;
  using bridge::SpinList;
  return {
      {"detect_bias_chi_square",
       [](const Args& args) {
         const auto spins = args.required<SpinList>("spins");
         return Reply::success(to_json(BiasDetector{}.chi_square_test(spins)));
       }},
      {"detect_bias_sector",
       [](const Args& args) {
         const auto spins = args.required<SpinList>("spins");
         return Reply::success(to_json(BiasDetector{}.ks_sector_test(spins)));
       }},
      {"detect_bias_full",
       [](const Args& args) {
         const auto spins = args.required<SpinList>("spins");
         return Reply::success(to_json(BiasDetector{}.full_analysis(spins)));
       }},
      {"get_bias_spins_needed",
       [](const Args& args) {
         const auto current = args.required<std::uint64_t>("currentSpins");
         // Replies with a bare number, not a record: 40 gives 60, and 100 or more gives 0.
         return Reply::success(spins_needed(current));
       }},
      {"bias_evidence",
       [](const Args& args) {
         const auto spins = args.required<SpinList>("spins");
         return Reply::success(to_json(bias_evidence(spins)));
       }},
  };
}

}  // namespace quillet::bias_detector
