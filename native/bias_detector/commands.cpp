#include <cstdint>

#include "bias_detector/bias_detector.hpp"
#include "bias_detector/evidence.hpp"
#include "bridge/registry.hpp"
#include "commands/modules.hpp"

namespace quillet {

void register_bias_commands(bridge::Registry& registry) {
  using bias_detector::BiasDetector;

  registry.add("detect_bias_chi_square", [](const bridge::Args& args, bridge::Host&) {
    const auto spins = args.required<bridge::SpinList>("spins");
    return bridge::Reply::success(bias_detector::to_json(BiasDetector{}.chi_square_test(spins)));
  });
  registry.add("detect_bias_sector", [](const bridge::Args& args, bridge::Host&) {
    const auto spins = args.required<bridge::SpinList>("spins");
    return bridge::Reply::success(bias_detector::to_json(BiasDetector{}.ks_sector_test(spins)));
  });
  registry.add("detect_bias_full", [](const bridge::Args& args, bridge::Host&) {
    const auto spins = args.required<bridge::SpinList>("spins");
    return bridge::Reply::success(bias_detector::to_json(BiasDetector{}.full_analysis(spins)));
  });
  registry.add("get_bias_spins_needed", [](const bridge::Args& args, bridge::Host&) {
    const auto current = args.required<std::uint64_t>("currentSpins");
    return bridge::Reply::success(bias_detector::spins_needed(current));
  });
  registry.add("bias_evidence", [](const bridge::Args& args, bridge::Host&) {
    const auto spins = args.required<bridge::SpinList>("spins");
    return bridge::Reply::success(bias_detector::to_json(bias_detector::bias_evidence(spins)));
  });
}

}  // namespace quillet
