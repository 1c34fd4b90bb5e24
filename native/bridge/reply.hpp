#pragma once
#include <string>
#include <utility>
#include <variant>

#include "common/json.hpp"

namespace quillet::bridge {

// One answer to one call: a JSON value, or an error text.
class Reply {
 public:
  static Reply success(Json value = nullptr) { return Reply(std::move(value)); }
  static Reply failure(std::string text) { return Reply(Error{std::move(text)}); }

  bool ok() const { return std::holds_alternative<Json>(body_); }
  const Json& value() const { return std::get<Json>(body_); }
  const std::string& error() const { return std::get<Error>(body_).text; }

  // Wire form shared by every transport: {"ok": value} or {"error": "text"}.
  Json envelope() const;
  // Compact text of envelope(); invalid UTF-8 in texts is replaced, never thrown on.
  std::string envelope_text() const;

 private:
  struct Error {
    std::string text;
  };
  explicit Reply(Json value) : body_(std::move(value)) {}
  explicit Reply(Error error) : body_(std::move(error)) {}
  std::variant<Json, Error> body_;
};

// Compact JSON text that never throws on invalid UTF-8 (bytes are replaced).
std::string dump_compact(const Json& value);

}  // namespace quillet::bridge
