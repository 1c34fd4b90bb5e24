/*
 * Turns JSON text into calls on a table of named handlers and wraps each outcome as a reply. Text
 * goes through a size check, a nesting check and an event-driven parse that builds the tree; run()
 * then finds the command, checks the shape of its arguments and invokes the handler, converting
 * exceptions into error replies. Repeated keys travel beside the tree in RepeatedKeys, because the
 * tree itself keeps just the last value given for a key. Replies hold either a tree, ready-made
 * compact text or an error, and are written out without parsing text again.
 */
#include "bridge/registry.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillet::bridge {
namespace {

constexpr std::size_t kMaxDepth = 256;

// Depth check before parsing: nested arrays and objects beyond the limit are
// refused without building them.
void check_depth(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    // Brackets inside a string do not count as nesting. A backslash shields the next character, so
    // an escaped quote does not end the string.
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"')
      in_string = true;
    else if (c == '[' || c == '{') {
      // 256 open levels pass; the bracket that would open level 257 throws.
      if (++depth > kMaxDepth) {
        throw DecodeError("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The test for a positive depth keeps a stray closing bracket from wrapping the unsigned
      // counter. Whether brackets pair up correctly is left to the parser.
      --depth;
    }
  }
}

}  // namespace

// Requires ok(): on an error reply std::get throws std::bad_variant_access. For a text value the
// tree is cached, and copies of the reply made afterwards share it.
const Json& Reply::value() const {
  if (const auto* text = std::get_if<Text>(&body_)) {
    if (!parsed_) parsed_ = std::make_shared<const Json>(Json::parse(text->compact));
    return *parsed_;
  }
  return std::get<Json>(body_);
}

std::string Reply::value_text() const {
  if (const auto* text = std::get_if<Text>(&body_)) return text->compact;
  return dump_compact(std::get<Json>(body_));
}

Json Reply::envelope() const {
  Json out = Json::object();
  if (ok())
    out["ok"] = value();
  else
    out["error"] = error();
  return out;
}

// The same text as dump_compact(envelope()), without copying the value.
std::string Reply::envelope_text() const {
  if (!ok()) return "{\"error\":" + dump_compact(Json(error())) + "}";
  std::string value = value_text();
  std::string out;
  // Six bytes for the opening {"ok": and one for the closing brace.
  out.reserve(value.size() + 7);
  out += "{\"ok\":";
  out += value;
  out += '}';
  return out;
}

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// Builds the parsed value from the parser's events, noting repeated keys on
// the way. Each event costs the same whatever came before it: nlohmann's own
// filtering builder walks the enclosing container every time an object
// closes, which made a long list of small objects quadratic.
class ArgumentBuilder {
 public:
  using Number = InputJson::number_integer_t;
  using Unsigned = InputJson::number_unsigned_t;
  using Float = InputJson::number_float_t;
  using String = InputJson::string_t;
  using Binary = InputJson::binary_t;

  // base_ counts the levels that enclose the arguments object: 0 when the text is that object, 1
  // when it sits under the wrapper key.
  ArgumentBuilder(RepeatedKeys& repeated, std::string_view wrapper)
      : repeated_(repeated), wrapper_(wrapper), base_(wrapper.empty() ? 0 : 1) {}

  bool null() { return add(nullptr) != nullptr; }
  bool boolean(bool value) { return add(value) != nullptr; }
  bool number_integer(Number value) { return add(value) != nullptr; }
  bool number_unsigned(Unsigned value) { return add(value) != nullptr; }
  bool number_float(Float value, const String& /*text*/) { return add(value) != nullptr; }
  bool string(String& value) { return add(std::move(value)) != nullptr; }
  bool binary(Binary& value) { return add(InputJson::binary(std::move(value))) != nullptr; }

  bool start_object(std::size_t /*size*/) {
    // The stored pointer stays valid while the container is open: it is the newest entry of its
    // parent, and the parent gains nothing more until this one closes.
    open_.push_back(add(InputJson::value_t::object));
    return true;
  }
  bool start_array(std::size_t /*size*/) {
    open_.push_back(add(InputJson::value_t::array));
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }

  bool key(String& name) {
    auto& object = *open_.back()->get_ptr<InputJson::object_t*>();
    const std::size_t level = open_.size();
    // Cuts off keys of deeper levels already closed, or adds blank entries for arrays entered
    // since. The name is copied into the path before try_emplace may move it away.
    path_.resize(level);
    path_[level - 1] = name;
    const auto [slot, inserted] = object.try_emplace(std::move(name));
    member_ = &slot->second;  // a repeated key's later value replaces the earlier one
    if (!inserted) note_repeated(level);
    return true;
  }

  template <class Exception>
  [[noreturn]] bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                                const Exception& error) {
    // The template keeps the exception's concrete type, so it is not sliced when rethrown and
    // parse_arguments can catch it through the library's base class.
    throw error;
  }

  InputJson take() { return std::move(root_); }

 private:
  template <class Value>
  InputJson* add(Value&& value) {
    if (open_.empty()) {
      root_ = InputJson(std::forward<Value>(value));
      return &root_;
    }
    InputJson& parent = *open_.back();
    if (parent.is_array()) {
      auto& items = *parent.get_ptr<InputJson::array_t*>();
      items.emplace_back(std::forward<Value>(value));
      return &items.back();
    }
    *member_ = InputJson(std::forward<Value>(value));
    // member_ may point into a nested object that has since closed, but the next value in an
    // object always follows a key event, which sets it afresh.
    return member_;
  }

  // The first repeat found in the request itself, in its arguments, and
  // under each argument.
  void note_repeated(std::size_t level) {
    const std::string& again = path_[level - 1];
    // With wrapper "args", a repeat in {"args":{"config":{"x":1,"x":2}}} has level 3 and base_ 1,
    // so it is filed under path_[1], "config". Level 2 would be the arguments object itself, and
    // level 1 the request.
    const bool under_arguments = base_ == 0 || path_[0] == wrapper_;
    if (level <= base_) {
      if (repeated_.in_request.empty()) repeated_.in_request = again;
    } else if (!under_arguments) {
      // outside the arguments: ignored like every key there
    } else if (level == base_ + 1) {
      if (repeated_.in_arguments.empty()) repeated_.in_arguments = again;
    } else if (!repeated_.in_values.count(path_[base_])) {
      repeated_.in_values[path_[base_]] = again;
    }
  }

  RepeatedKeys& repeated_;
  std::string_view wrapper_;
  std::size_t base_;
  InputJson root_;
  std::vector<InputJson*> open_;  // the arrays and objects not closed yet
  InputJson* member_ = nullptr;   // where the value of the latest key goes
  // The key that leads to each open level (an array's entry is left as it was).
  std::vector<std::string> path_;
};

}  // namespace

InputJson parse_arguments(std::string_view text, RepeatedKeys& repeated, std::string_view wrapper) {
  check_depth(text);
  ArgumentBuilder builder(repeated, wrapper);
  try {
    // The returned flag can be ignored: the builder's handlers return true, and a syntax error
    // leaves as an exception.
    InputJson::sax_parse(text.begin(), text.end(), &builder);
  } catch (const InputJson::exception& e) {
    throw DecodeError(e.what());
  }
  return builder.take();
}

void Registry::add(Command command) {
  std::string name = command.name;
  const auto [it, inserted] = commands_.emplace(std::move(name), std::move(command));
  // emplace leaves the existing entry in place, so the first registration survives the throw.
  if (!inserted) throw std::logic_error("command registered twice: " + it->first);
}

void Registry::add(std::vector<Command> commands) {
  // Commands ahead of a duplicate in the list stay registered when add throws.
  for (auto& command : commands) add(std::move(command));
}

void Registry::refuse_desktop_commands(const std::string& reason) {
  for (auto& [name, command] : commands_) {
    if (!command.uses_desktop) continue;
    std::string text = "command " + name;
    text += " is refused: ";
    text += reason;
    // Only commands present now are replaced; one added later keeps its handler. The argument
    // checks in run() still come before this refusal.
    command.handler = [text = std::move(text)](const Args&) { return Reply::failure(text); };
  }
}

bool Registry::contains(std::string_view name) const {
  return commands_.find(name) != commands_.end();
}

std::vector<std::string> Registry::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

std::string request_too_large(std::size_t size) {
  return "request too large: " + std::to_string(size) + " bytes, the limit is " +
         std::to_string(kMaxRequestBytes) + " bytes";
}

Reply Registry::call(std::string_view name, const InputJson& args) const {
  // A parsed tree no longer shows repeated keys, so none can be reported on this path.
  return run(name, args, nullptr);
}

Reply Registry::run(std::string_view name, const InputJson& args,
                    const RepeatedKeys* repeated) const {
  const auto it = commands_.find(name);
  if (it == commands_.end()) return Reply::failure("command " + std::string(name) + " not found");
  static const InputJson kEmpty = InputJson::object();
  const InputJson& object = args.is_null() ? kEmpty : args;
  if (!object.is_object()) {
    return Reply::failure("invalid args for command `" + std::string(name) +
                          "`: arguments must be a JSON object");
  }
  if (repeated != nullptr && !repeated->in_arguments.empty()) {
    return Reply::failure("invalid args for command `" + std::string(name) +
                          "`: duplicate field `" + repeated->in_arguments + "`");
  }
  try {
    // Args holds references to the name, the object and the repeats, all of which outlive the
    // handler's call. A repeat inside a value is reported only if the handler decodes that key.
    return it->second.handler(
        Args(it->first, object, repeated != nullptr ? &repeated->in_values : nullptr));
  } catch (const ArgumentError& e) {
    // Caught ahead of std::exception, its base, so that decoding errors keep their own wording
    // without the "failed" prefix.
    return Reply::failure(e.what());
  } catch (const std::exception& e) {
    // A command is a pure function that should not throw; if one does, the
    // caller still gets exactly one reply.
    return Reply::failure("command " + std::string(name) + " failed: " + e.what());
  } catch (...) {
    return Reply::failure("command " + std::string(name) + " failed");
  }
}

Reply Registry::call_text(std::string_view name, std::string_view args_text) const {
  // Checked before the text is looked at, so an unknown command is reported even when its
  // arguments are malformed or too large.
  if (!contains(name)) return Reply::failure("command " + std::string(name) + " not found");
  if (args_text.size() > kMaxRequestBytes)
    return Reply::failure(request_too_large(args_text.size()));
  RepeatedKeys repeated;
  InputJson args;
  try {
    args = args_text.empty() ? InputJson::object() : parse_arguments(args_text, repeated);
  } catch (const std::exception& e) {
    return Reply::failure("invalid args for command `" + std::string(name) + "`: " + e.what());
  }
  return run(name, args, &repeated);
}

Reply Registry::call_request(std::string_view request_text) const {
  if (request_text.size() > kMaxRequestBytes)
    return Reply::failure(request_too_large(request_text.size()));
  RepeatedKeys repeated;
  InputJson request;
  try {
    request = parse_arguments(request_text, repeated, "args");
  } catch (const std::exception& e) {
    return Reply::failure(std::string("invalid request: ") + e.what());
  }
  if (!request.is_object()) return Reply::failure("invalid request: expected a JSON object");
  // Refused before `cmd` is read, since the tree would silently use the last of the repeated
  // values.
  if (!repeated.in_request.empty())
    return Reply::failure("invalid request: duplicate field `" + repeated.in_request + "`");
  const auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    return Reply::failure("invalid request: missing string field `cmd`");
  }
  const std::string name = cmd->get<std::string>();
  const auto args_it = request.find("args");
  // A missing `args` becomes an empty object here; an explicit null is treated the same way in
  // run().
  const InputJson args = args_it == request.end() ? InputJson::object() : *args_it;
  return run(name, args, &repeated);
}

}  // namespace quillet::bridge
