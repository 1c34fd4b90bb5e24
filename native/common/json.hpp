#pragma once
// JSON type used across the native half. Insertion-ordered so that result
// records keep their fields in declaration order on the wire.
#include <nlohmann/json.hpp>

namespace quillet {
using Json = nlohmann::ordered_json;
}  // namespace quillet
