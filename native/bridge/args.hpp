#pragma once
// Decoding of command arguments from the JSON object a call carries.
//
// Every decoding failure is thrown as ArgumentError and turned into the
// bridge's error reply by the registry; commands themselves never see a
// malformed argument.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace quillet {
// Parsed requests: keys kept sorted and inserted in logarithmic time, where
// the ordered type of the replies searches the object linearly for each key
// it adds (100,000 keys took 15 s).
using InputJson = nlohmann::json;
}  // namespace quillet

namespace quillet::bridge {

using SpinList = std::vector<std::uint8_t>;

// The longest spin list any command accepts.
inline constexpr std::size_t kMaxSpins = 100000;

class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why a JSON value does not decode into a type. Thrown by the value decoders
// below and by record decoders; Args adds the key and command to the text.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Value decoders for the argument types of the command table.
std::int32_t decode_int32(const InputJson& v);
std::uint64_t decode_unsigned(const InputJson& v);
std::uint32_t decode_uint32(const InputJson& v);
double decode_number(const InputJson& v);
bool decode_boolean(const InputJson& v);
std::string decode_text(const InputJson& v);
SpinList decode_spin_list(const InputJson& v);

// Reads the fields of a record given either as an object (any key order,
// unknown keys ignored, every listed field required) or as an array of the
// field values in field order.
class RecordReader {
 public:
  RecordReader(const InputJson& value, std::vector<std::string> fields);
  const InputJson& field(std::string_view name) const;

 private:
  const InputJson& value_;
  std::vector<std::string> fields_;
};

// Customisation point for records passed as `object` arguments: provide
//   T decode_record(const InputJson&, RecordTag<T>)
// in T's namespace, throwing DecodeError on bad input.
template <class T>
struct RecordTag {};

namespace detail {
template <class T>
T decode_as(const InputJson& v) {
  if constexpr (std::is_same_v<T, std::int32_t>)
    return decode_int32(v);
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return decode_unsigned(v);
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return decode_uint32(v);
  else if constexpr (std::is_same_v<T, double>)
    return decode_number(v);
  else if constexpr (std::is_same_v<T, bool>)
    return decode_boolean(v);
  else if constexpr (std::is_same_v<T, std::string>)
    return decode_text(v);
  else if constexpr (std::is_same_v<T, SpinList>)
    return decode_spin_list(v);
  else
    return decode_record(v, RecordTag<T>{});
}
}  // namespace detail

// The arguments of one call.
class Args {
 public:
  // `duplicates` maps a top-level key to a field name that occurs twice in
  // the object given under that key (records refuse such input).
  Args(std::string_view command, const InputJson& object,
       const std::map<std::string, std::string>* duplicates = nullptr)
      : command_(command), object_(object), duplicates_(duplicates) {}

  template <class T>
  T required(std::string_view key) const {
    const InputJson* v = find(key);
    if (v == nullptr) {
      throw ArgumentError("command " + std::string(command_) + " missing required key " +
                          std::string(key));
    }
    return decode<T>(key, *v);
  }

  // Absent or null takes the default.
  template <class T>
  T optional(std::string_view key, T fallback) const {
    const InputJson* v = find(key);
    if (v == nullptr || v->is_null()) return fallback;
    return decode<T>(key, *v);
  }

  std::string_view command() const { return command_; }

 private:
  const InputJson* find(std::string_view key) const;
  [[noreturn]] void fail(std::string_view key, const std::string& reason) const;
  void check_duplicates(std::string_view key) const;

  template <class T>
  T decode(std::string_view key, const InputJson& v) const {
    check_duplicates(key);
    try {
      return detail::decode_as<T>(v);
    } catch (const DecodeError& e) {
      fail(key, e.what());
    }
  }

  std::string_view command_;
  const InputJson& object_;
  const std::map<std::string, std::string>* duplicates_;
};

}  // namespace quillet::bridge
