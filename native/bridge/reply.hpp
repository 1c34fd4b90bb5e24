#pragma once
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "common/json.hpp"

namespace quillet::bridge {

// One answer to one call: a JSON value, or an error text.
class Reply {
 public:
  static Reply success(Json value = nullptr) { return Reply(std::move(value)); }
  // A value already written as compact JSON text: for results whose tree
  // would take many times the memory of their text.
  static Reply success_text(std::string compact) { return Reply(Text{std::move(compact)}); }
  static Reply failure(std::string text) { return Reply(Error{std::move(text)}); }

  bool ok() const { return !std::holds_alternative<Error>(body_); }
  // The value as a tree (a value given as text is parsed on first use).
  const Json& value() const;
  // Compact text of the value.
  std::string value_text() const;
  const std::string& error() const { return std::get<Error>(body_).text; }

  // Wire form shared by every transport: {"ok": value} or {"error": "text"}.
  Json envelope() const;
  // Compact text of envelope(); invalid UTF-8 in texts is replaced, never thrown on.
  std::string envelope_text() const;

 private:
  struct Error {
    std::string text;
  };
  struct Text {
    std::string compact;
  };
  explicit Reply(Json value) : body_(std::move(value)) {}
  explicit Reply(Error error) : body_(std::move(error)) {}
  explicit Reply(Text text) : body_(std::move(text)) {}
  std::variant<Json, Error, Text> body_;
  mutable std::shared_ptr<const Json> parsed_;  // of a Text value, once asked for
};

// Compact JSON text that never throws on invalid UTF-8 (bytes are replaced).
std::string dump_compact(const Json& value);

}  // namespace quillet::bridge
