// libFuzzer entry point for the command bridge: any bytes as a request line
// of `quillet-cli batch` or the page channel. Build and run it as the README shows.
// Heavy commands are bounded by their inputs; -timeout catches a pathological one.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/registry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillet::bridge;
  static Host host;  // no window, no pointer
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Reply reply = command_table().call_request(text, host);
  (void)reply.envelope_text();
  // The same bytes as the arguments of every command.
  for (const auto& name : command_table().names()) {
    if (name == "run_monte_carlo") continue;  // cost grows with the requested count
    (void)command_table().call_text(name, text, host).envelope_text();
  }
  return 0;
}
