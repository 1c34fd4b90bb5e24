/*
 * Connects the bias functions to the bridge by listing named commands, each with a handler that
 * decodes its arguments, calls one function and wraps the result in a Reply. The decode_record
 * overloads turn the nested input of `rank_tables` into typed tables before its handler goes on.
 */
#include "bias_detector/commands.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "bias_detector/bias_detector.hpp"
#include "bias_detector/evidence.hpp"
#include "bias_detector/rank_tables.hpp"
#include "common/numeric.hpp"

namespace quillet::bias_detector {

// One table of `rank_tables`: its name and spins, both required.
TableSpins decode_record(const InputJson& value, bridge::RecordTag<TableSpins>) {
  const bridge::RecordReader r(value, {"name", "spins"});
  return {bridge::decode_text(r.field("name")), bridge::decode_spin_list(r.field("spins"))};
}

// The `tables` argument: 1 to 50 tables.
struct TableList {
  // A type of its own gives the list its own decode_record overload, chosen by the tag, and with
  // it the size limits.
  std::vector<TableSpins> tables;
};

TableList decode_record(const InputJson& value, bridge::RecordTag<TableList>) {
  if (!value.is_array()) throw bridge::DecodeError("invalid type: expected a sequence of tables");
  // Checked before the reserve and the loop, so a list that is too long is refused without
  // decoding any table.
  if (value.empty() || value.size() > kRankMaximumTables) {
    throw bridge::DecodeError(std::to_string(value.size()) + " tables is outside the limits 1 to " +
                              std::to_string(kRankMaximumTables));
  }
  TableList list;
  list.tables.reserve(value.size());
  for (const InputJson& table : value)
    list.tables.push_back(decode_record(table, bridge::RecordTag<TableSpins>{}));
  return list;
}

// The handlers capture nothing and build a BiasDetector per call, so they share no state. Inside
// this function SpinList means the bridge's type, which hides the namespace's span alias.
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
         // For example, 40 gives 60, and 100 or more gives 0.
         return Reply::success(spins_needed(current));
       }},
      {"bias_evidence",
       [](const Args& args) {
         const auto spins = args.required<SpinList>("spins");
         return Reply::success(to_json(bias_evidence(spins)));
       }},
      {"rank_tables",
       [](const Args& args) {
         const auto list = args.required<TableList>("tables");
         const double alpha = args.optional<double>("alpha", kRankDefaultAlpha);
         // Written as a negated range so that NaN, which fails both comparisons, is refused as
         // well. The limits in the message are plain text and must be changed along with the
         // constants.
         if (!(alpha >= kRankMinimumAlpha && alpha <= kRankMaximumAlpha)) {
           return Reply::failure("invalid args `alpha` for command `rank_tables`: " +
                                 format_shortest(alpha) + " is outside the limits 0.001 to 0.2");
         }
         return Reply::success(to_json(rank_tables(list.tables, alpha)));
       }},
  };
}

}  // namespace quillet::bias_detector
