#pragma once
// The outcome of an operation that can fail with a reason a person can read:
// success (with its value, for a Result), or the error text to reply with or
// log. Every module answers with these instead of booleans, optional texts
// that mean "error", variants of a value and a Status, or text out-parameters.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quillet {

class [[nodiscard]] Status {
 public:
  static Status success() { return Status(); }
  static Status failure(std::string reason) { return Status(std::move(reason)); }

  bool ok() const { return !reason_.has_value(); }
  // The reason of a failure; empty on success.
  const std::string& error() const {
    static const std::string kNone;
    return reason_ ? *reason_ : kNone;
  }

 private:
  Status() = default;
  explicit Status(std::string reason) : reason_(std::move(reason)) {}
  std::optional<std::string> reason_;
};

// A value, or the reason there is none.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : body_(std::move(value)) {}  // NOLINT: implicit, like returning the value
  static Result failure(std::string reason) { return Result(Failure{std::move(reason)}); }

  bool ok() const { return std::holds_alternative<T>(body_); }
  const T& value() const { return std::get<T>(body_); }
  T& value() { return std::get<T>(body_); }
  const std::string& error() const { return std::get<Failure>(body_).reason; }
  Status status() const { return ok() ? Status::success() : Status::failure(error()); }

 private:
  struct Failure {
    std::string reason;
  };
  explicit Result(Failure failure) : body_(std::move(failure)) {}
  std::variant<T, Failure> body_;
};

}  // namespace quillet
