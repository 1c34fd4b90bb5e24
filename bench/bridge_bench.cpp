// Parsing a request at the size limit: long lists of small objects and
// objects of many keys, the shapes whose cost once grew with the square of
// their count. The time should grow with the byte count alone.
#include <benchmark/benchmark.h>

#include <string>

#include "command_table/command_table.hpp"

namespace {

using quillet::bridge::kMaxRequestBytes;

std::string request(const std::string& pad) {
  return R"({"cmd":"get_bias_spins_needed","args":{"currentSpins":5,"pad":)" + pad + "}}";
}

// [{},{},...] of `count` objects.
std::string empty_objects(std::size_t count) {
  std::string list = "[{}";
  for (std::size_t i = 1; i < count; ++i) list += ",{}";
  return request(list + "]");
}

// {"k0":{},"k1":{},...} of `count` keys.
std::string keys_of_empty_objects(std::size_t count) {
  std::string fields = "{";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) fields += ',';
    fields += "\"k" + std::to_string(i) + "\":{}";
  }
  return request(fields + "}");
}

void run(benchmark::State& state, const std::string& text) {
  static const auto table = quillet::command_table::assemble();
  if (text.size() > kMaxRequestBytes) {
    state.SkipWithError("the request is over the size limit");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(table.call_request(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetLabel(std::to_string(text.size() / 1024) + " KB");
}

// 320,000 objects is 960 KB; 2,796,000 fill the 8 MB limit.
void BM_ParseEmptyObjects(benchmark::State& state) {
  run(state, empty_objects(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ParseEmptyObjects)
    ->Arg(160000)
    ->Arg(320000)
    ->Arg(2796000)
    ->Unit(benchmark::kMillisecond);

// 200,000 keys is 2.4 MB; 653,000 fill the 8 MB limit.
void BM_ParseKeysOfEmptyObjects(benchmark::State& state) {
  run(state, keys_of_empty_objects(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ParseKeysOfEmptyObjects)
    ->Arg(100000)
    ->Arg(200000)
    ->Arg(653000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
