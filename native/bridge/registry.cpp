/*
 * Keeps the command table and turns each call into one Reply, with failures returned as error
 * text. Calls given as text go through a size check, a depth scan and a parse that also records
 * repeated keys; calls with parsed arguments skip those steps. All three entry points end in run,
 * which finds the command, checks the shape of the arguments and catches whatever the handler
 * throws. The Reply methods then give the result as JSON or as compact text.
 */
#include "bridge/registry.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace quillet::bridge {
namespace {

constexpr std::size_t kMaxDepth = 256;

// Depth check before parsing: nested arrays and objects beyond the limit are
// refused without building them.
void check_depth(std::string_view text) {
  std::size_t depth = 0;
  // Brackets inside strings do not nest, so the scan has to follow quotes and backslashes. In
  // "a\"[" the escaped quote does not end the string and the bracket is not counted.
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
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
      // The 256th open bracket passes and the 257th is refused.
      if (++depth > kMaxDepth) {
        throw DecodeError("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closing bracket at depth 0 is skipped, since the unsigned counter would wrap.
      // Whether brackets match in kind is left to the parser.
      --depth;
    }
  }
}

}  // namespace

const Json& Reply::value() const {
  if (const auto* text = std::get_if<Text>(&body_)) {
    // A text body is parsed on first use and the result kept, so later calls return the same
    // object. The reference stays valid only while that object is alive.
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
  // Passing the message through Json quotes and escapes it, so quotes or line breaks in an error
  // cannot break the envelope.
  if (!ok()) return "{\"error\":" + dump_compact(Json(error())) + "}";
  std::string value = value_text();
  std::string out;
  // 7 is the six characters before the value plus the closing brace.
  out.reserve(value.size() + 7);
  out += "{\"ok\":";
  out += value;
  out += '}';
  return out;
}

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The callback depth tells where a key belongs. Without a wrapper, level 1 is an argument and
// deeper levels lie inside its value. With wrapper "args", level 1 is the request and level 2 an
// argument. In {"cmd":"x","args":{"p":{"a":1,"a":2}}} the second a is at level 3 with path args,
// p, a, so in_values["p"] becomes "a".
InputJson parse_arguments(std::string_view text, RepeatedKeys& repeated, std::string_view wrapper) {
  check_depth(text);
  const std::size_t base = wrapper.empty() ? 0 : 1;
  // Keys seen per open object, and the key path that leads to the current one.
  std::vector<std::unordered_set<std::string>> open;
  std::vector<std::string> path;
  auto callback = [&](int depth, nlohmann::detail::parse_event_t event, InputJson& parsed) {
    using E = nlohmann::detail::parse_event_t;
    switch (event) {
      case E::object_start:
        open.emplace_back();
        break;
      case E::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case E::key: {
        const auto level = static_cast<std::size_t>(depth);
        if (level == 0 || open.empty()) break;
        std::string key = parsed.get<std::string>();
        // Shrinking drops the deeper keys of a sibling already finished. Growing leaves empty
        // entries for array levels, which have no key.
        path.resize(level);
        path[level - 1] = key;
        // A successful insert means the first sighting in this object. The key is moved here, so
        // the name of a repeat is read from path instead.
        if (open.back().insert(std::move(key)).second) break;
        const std::string& again = path[level - 1];
        // Only keys under the wrapper matter beyond the request level; the same repeat under
        // another request key is ignored.
        const bool under_arguments = base == 0 || path[0] == wrapper;
        if (level <= base) {
          if (repeated.in_request.empty()) repeated.in_request = again;
        } else if (!under_arguments) {
          break;  // outside the arguments: ignored like every key there
        } else if (level == base + 1) {
          if (repeated.in_arguments.empty()) repeated.in_arguments = again;
        } else if (!repeated.in_values.count(path[base])) {
          repeated.in_values[path[base]] = again;
        }
        break;
      }
      default:
        break;
    }
    // Returning false would make the parser discard the value.
    return true;
  };
  try {
    return InputJson::parse(text.begin(), text.end(), callback);
  } catch (const InputJson::exception& e) {
    // Callers then need not know the parser's own exception types.
    throw DecodeError(e.what());
  }
}

void Registry::add(Command command) {
  // Copied first because command is moved in the next statement, and the map needs the name both
  // as its key and inside the entry.
  std::string name = command.name;
  const auto [it, inserted] = commands_.emplace(std::move(name), std::move(command));
  // The entry registered first stays in place. When a list is added, the commands before the
  // repeated one stay registered too.
  if (!inserted) throw std::logic_error("command registered twice: " + it->first);
}

void Registry::add(std::vector<Command> commands) {
  for (auto& command : commands) add(std::move(command));
}

// Replaces the handlers in place, so contains and names still report these commands. A desktop
// command added afterwards is not refused until this is called again.
void Registry::refuse_desktop_commands(const std::string& reason) {
  for (auto& [name, command] : commands_) {
    if (!command.uses_desktop) continue;
    std::string text = "command " + name;
    text += " is refused: ";
    text += reason;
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

namespace {

std::string too_large(std::size_t size) {
  return "request too large: " + std::to_string(size) + " bytes, the limit is " +
         std::to_string(kMaxRequestBytes) + " bytes";
}

}  // namespace

Reply Registry::call(std::string_view name, const InputJson& args) const {
  return run(name, args, nullptr);
}

Reply Registry::run(std::string_view name, const InputJson& args,
                    const RepeatedKeys* repeated) const {
  const auto it = commands_.find(name);
  if (it == commands_.end()) return Reply::failure("command " + std::string(name) + " not found");
  // Static so that the reference below can bind to it without copying the arguments. Null
  // arguments count as an empty object.
  static const InputJson kEmpty = InputJson::object();
  const InputJson& object = args.is_null() ? kEmpty : args;
  if (!object.is_object()) {
    return Reply::failure("invalid args for command `" + std::string(name) +
                          "`: arguments must be a JSON object");
  }
  // A repeated argument key is refused before the handler runs. Repeats inside a value go on to
  // Args, which refuses them when the command reads that key.
  if (repeated != nullptr && !repeated->in_arguments.empty()) {
    return Reply::failure("invalid args for command `" + std::string(name) +
                          "`: duplicate field `" + repeated->in_arguments + "`");
  }
  try {
    return it->second.handler(
        Args(it->first, object, repeated != nullptr ? &repeated->in_values : nullptr));
  } catch (const ArgumentError& e) {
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
  // An unknown name is answered before the text is measured or parsed.
  if (!contains(name)) return Reply::failure("command " + std::string(name) + " not found");
  if (args_text.size() > kMaxRequestBytes) return Reply::failure(too_large(args_text.size()));
  RepeatedKeys repeated;
  InputJson args;
  try {
    // Zero-length text means no arguments. Text made of blanks is not empty and fails in the
    // parser.
    args = args_text.empty() ? InputJson::object() : parse_arguments(args_text, repeated);
  } catch (const std::exception& e) {
    return Reply::failure("invalid args for command `" + std::string(name) + "`: " + e.what());
  }
  return run(name, args, &repeated);
}

Reply Registry::call_request(std::string_view request_text) const {
  if (request_text.size() > kMaxRequestBytes) return Reply::failure(too_large(request_text.size()));
  RepeatedKeys repeated;
  InputJson request;
  try {
    request = parse_arguments(request_text, repeated, "args");
  } catch (const std::exception& e) {
    return Reply::failure(std::string("invalid request: ") + e.what());
  }
  if (!request.is_object()) return Reply::failure("invalid request: expected a JSON object");
  // Checked before cmd is read, since a repeated cmd or args would leave it unclear which one was
  // meant. Repeats among the arguments are reported by run, which can name the command.
  if (!repeated.in_request.empty())
    return Reply::failure("invalid request: duplicate field `" + repeated.in_request + "`");
  const auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    return Reply::failure("invalid request: missing string field `cmd`");
  }
  const std::string name = cmd->get<std::string>();
  const auto args_it = request.find("args");
  // An absent args key gives an empty object, and run treats an explicit null the same way.
  const InputJson args = args_it == request.end() ? InputJson::object() : *args_it;
  return run(name, args, &repeated);
}

}  // namespace quillet::bridge
