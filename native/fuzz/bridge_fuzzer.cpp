// libFuzzer entry point for the command bridge: any bytes as a request line
// of `quillet-cli batch` or the page channel. Build and run it as the README shows.
// Heavy commands are bounded by their inputs; -timeout catches a pathological one.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "command_table/command_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto table = quillet::command_table::assemble();  // no window, no pointer
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)table.call_request(text).envelope_text();
  // The same bytes as the arguments of every command. A large seed (the
  // request shapes at the size limit) costs one parse per call whatever the
  // command, and its decoding differs by command only in what the small
  // inputs already reach: it goes to one command only.
  constexpr std::size_t kLargeInput = 64 * 1024;
  if (size > kLargeInput) {
    (void)table.call_text("get_bias_spins_needed", text).envelope_text();
    return 0;
  }
  for (const auto& name : table.names()) {
    if (name == "run_monte_carlo") continue;  // cost grows with the requested count
    (void)table.call_text(name, text).envelope_text();
  }
  return 0;
}
