/*
 * Turns parsed JSON values into the C++ types that commands ask for, without converting between
 * kinds such as text and numbers. The value decoders and RecordReader throw DecodeError with a
 * reason that says what was found and what was expected. Args looks up a key, refuses it if a
 * field was repeated inside its value, decodes it, and rethrows the reason as ArgumentError with
 * the key and command added.
 */
#include "bridge/args.hpp"

#include <algorithm>
#include <limits>

#include "bridge/reply.hpp"

namespace quillet::bridge {
namespace {

std::string text_of(const InputJson& v) {
  // The replace handler swaps invalid UTF-8 for the replacement character. The default handler
  // would throw while an error message is being built.
  return v.dump(-1, ' ', false, InputJson::error_handler_t::replace);
}

std::string describe(const InputJson& v) {
  switch (v.type()) {
    case InputJson::value_t::null:
      return "null";
    case InputJson::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case InputJson::value_t::number_integer:
    case InputJson::value_t::number_unsigned:
      return "integer `" + text_of(v) + "`";
    case InputJson::value_t::number_float:
      return "floating point `" + text_of(v) + "`";
    case InputJson::value_t::string: {
      std::string text = text_of(v);
      // The dumped text includes its quotes. A longer one is cut to 57 bytes plus three dots, 60
      // in all, so it loses its closing quote and may end inside a multi-byte character.
      if (text.size() > 60) text = text.substr(0, 57) + "...";
      return "string " + text;
    }
    case InputJson::value_t::array:
      // Arrays and objects are named without their contents, which keeps the message short however
      // large the value is.
      return "sequence";
    case InputJson::value_t::object:
      return "map";
    default:
      return "value";
  }
}

[[noreturn]] void invalid(const InputJson& v, std::string_view expected) {
  throw DecodeError("invalid type: " + describe(v) + ", expected " + std::string(expected));
}

// Integer payload of v as a signed 128-bit-free pair: (negative?, magnitude).
// Refuses floats, including ones with no fractional part.
template <class Int>
Int decode_integer(const InputJson& v, std::string_view expected) {
  // Has to come before the is_number_integer test, which is also true for unsigned values. Reading
  // a value above the int64 maximum as signed would change it.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    // Compares in 64 bits before narrowing. For a uint8_t target 255 passes and 256 is refused
    // instead of becoming 0.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
      throw DecodeError("invalid value: integer `" + std::to_string(u) + "`, expected " +
                        std::string(expected));
    }
    return static_cast<Int>(u);
  }
  if (v.is_number_integer()) {
    const auto s = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<Int>) {
      // Negative values go first, because the cast in the next check would turn -1 into the
      // largest 64-bit value and report the wrong reason for narrow types or accept it for
      // uint64_t.
      if (s < 0) {
        throw DecodeError("invalid value: integer `" + std::to_string(s) + "`, expected " +
                          std::string(expected));
      }
      if (static_cast<std::uint64_t>(s) > std::numeric_limits<Int>::max()) {
        throw DecodeError("invalid value: integer `" + std::to_string(s) + "`, expected " +
                          std::string(expected));
      }
    } else {
      if (s < std::numeric_limits<Int>::min() || s > std::numeric_limits<Int>::max()) {
        throw DecodeError("invalid value: integer `" + std::to_string(s) + "`, expected " +
                          std::string(expected));
      }
    }
    return static_cast<Int>(s);
  }
  invalid(v, expected);
}

}  // namespace

std::int32_t decode_int32(const InputJson& v) { return decode_integer<std::int32_t>(v, "i32"); }
std::uint64_t decode_unsigned(const InputJson& v) {
  return decode_integer<std::uint64_t>(v, "u64");
}
std::uint32_t decode_uint32(const InputJson& v) { return decode_integer<std::uint32_t>(v, "u32"); }

double decode_number(const InputJson& v) {
  // Integers are accepted too, so 3 decodes as 3.0. Those beyond 2^53 may lose precision.
  if (!v.is_number()) invalid(v, "f64");
  return v.get<double>();
}

bool decode_boolean(const InputJson& v) {
  if (!v.is_boolean()) invalid(v, "a boolean");
  return v.get<bool>();
}

std::string decode_text(const InputJson& v) {
  if (!v.is_string()) invalid(v, "a string");
  return v.get<std::string>();
}

SpinList decode_spin_list(const InputJson& v) {
  if (!v.is_array()) invalid(v, "a sequence");
  // Checked before reserving memory or decoding any element. A list of exactly kMaxSpins passes.
  if (v.size() > kMaxSpins) {
    throw DecodeError("too many spins: " + std::to_string(v.size()) + ", the limit is " +
                      std::to_string(kMaxSpins));
  }
  SpinList out;
  out.reserve(v.size());
  // One bad element fails the whole list. The range is that of a byte, so 37 to 255 pass here
  // although they are no pocket.
  for (const auto& item : v) out.push_back(decode_integer<std::uint8_t>(item, "u8"));
  return out;
}

// Keeps a reference to value, so the JSON must outlive the reader. Arrays need exactly one element
// per field, since position is all that identifies them.
RecordReader::RecordReader(const InputJson& value, std::vector<std::string> fields)
    : value_(value), fields_(std::move(fields)) {
  if (value_.is_array()) {
    if (value_.size() < fields_.size()) {
      throw DecodeError("invalid length " + std::to_string(value_.size()) + ", expected " +
                        std::to_string(fields_.size()) + " elements");
    }
    if (value_.size() > fields_.size()) {
      throw DecodeError("trailing elements: expected " + std::to_string(fields_.size()) +
                        " elements, found " + std::to_string(value_.size()));
    }
    return;
  }
  if (!value_.is_object()) invalid(value_, "an object");
  for (const auto& name : fields_) {
    // A field set to null counts as present; whether null is acceptable is left to the decoder of
    // that field.
    if (!value_.contains(name)) throw DecodeError("missing field `" + name + "`");
  }
}

// The place of a name in the field list is also its array index: with fields a and b, b reads
// element 1. A name outside the list is refused even when the object has that key.
const InputJson& RecordReader::field(std::string_view name) const {
  const auto it = std::find(fields_.begin(), fields_.end(), name);
  if (it == fields_.end()) throw DecodeError("unknown field `" + std::string(name) + "`");
  if (value_.is_array()) return value_.at(static_cast<std::size_t>(it - fields_.begin()));
  return value_.at(std::string(name));
}

const InputJson* Args::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  const auto it = object_.find(std::string(key));
  return it == object_.end() ? nullptr : &*it;
}

void Args::fail(std::string_view key, const std::string& reason) const {
  throw ArgumentError("invalid args `" + std::string(key) + "` for command `" +
                      std::string(command_) + "`: " + reason);
}

// The parsed object keeps one value per key, so a repeat can be seen only through this map. It is
// null when the caller supplied no such record, and then nothing is checked.
void Args::check_duplicates(std::string_view key) const {
  if (duplicates_ == nullptr) return;
  const auto it = duplicates_->find(std::string(key));
  if (it != duplicates_->end()) fail(key, "duplicate field `" + it->second + "`");
}

}  // namespace quillet::bridge
