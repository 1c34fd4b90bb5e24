#pragma once
#include <cstdint>

#include "bridge/registry.hpp"

namespace quillet::cli {

// Serves the compiled-in interface and POST /__invoke on 127.0.0.1 only.
// Port 0 picks a free port. Returns the process exit status.
int run_dev_server(std::uint16_t port, const bridge::Registry& table);

}  // namespace quillet::cli
