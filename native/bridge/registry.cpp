#include "bridge/registry.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>

namespace quillet::bridge {
namespace {

constexpr std::size_t kMaxDepth = 256;

// Depth check before parsing: nested arrays and objects beyond the limit are
// refused without building them. Returns the deepest level at which an object
// opens (1 for the outermost value).
std::size_t check_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest_object = 0;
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
      if (++depth > kMaxDepth) {
        throw DecodeError("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
      }
      if (c == '{') deepest_object = std::max(deepest_object, depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest_object;
}

}  // namespace

Json Reply::envelope() const {
  Json out = Json::object();
  if (ok())
    out["ok"] = value();
  else
    out["error"] = error();
  return out;
}

std::string Reply::envelope_text() const { return dump_compact(envelope()); }

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json parse_arguments(std::string_view text, std::map<std::string, std::string>* duplicates,
                     std::string_view wrapper) {
  const std::size_t deepest_object = check_depth(text);
  // Keys seen per open object, and the key path that leads to the current one.
  const std::size_t base = wrapper.empty() ? 0 : 1;
  // Repeated fields matter only inside objects given as argument values;
  // without any, the plain (faster) parse is enough.
  if (deepest_object < base + 2 || duplicates == nullptr) {
    try {
      return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
      throw DecodeError(e.what());
    }
  }
  std::vector<std::vector<std::string>> open;
  std::vector<std::string> path;
  auto callback = [&](int depth, nlohmann::detail::parse_event_t event, Json& parsed) {
    using E = nlohmann::detail::parse_event_t;
    switch (event) {
      case E::object_start:
        open.emplace_back();
        break;
      case E::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case E::key: {
        const std::string key = parsed.get<std::string>();
        const auto level = static_cast<std::size_t>(depth);
        path.resize(level);
        path[level - 1] = key;
        if (open.empty()) break;
        auto& seen = open.back();
        const bool repeated = std::find(seen.begin(), seen.end(), key) != seen.end();
        if (!repeated) {
          seen.push_back(key);
          break;
        }
        // A repeated field inside the value of an argument.
        const bool in_argument = level >= base + 2 && (base == 0 || path[0] == wrapper);
        if (in_argument && duplicates != nullptr && !duplicates->count(path[base])) {
          (*duplicates)[path[base]] = key;
        }
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), callback);
  } catch (const Json::exception& e) {
    throw DecodeError(e.what());
  }
}

void Registry::add(Command command) {
  std::string name = command.name;
  const auto [it, inserted] = commands_.emplace(std::move(name), std::move(command));
  if (!inserted) throw std::logic_error("command registered twice: " + it->first);
}

void Registry::add(std::vector<Command> commands) {
  for (auto& command : commands) add(std::move(command));
}

void Registry::refuse_desktop_commands(const std::string& reason) {
  for (auto& [name, command] : commands_) {
    if (!command.uses_desktop) continue;
    command.handler = [text = "command " + name + " is refused: " + reason](const Args&) {
      return Reply::failure(text);
    };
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

Reply Registry::call(std::string_view name, const Json& args) const {
  return run(name, args, nullptr);
}

Reply Registry::run(std::string_view name, const Json& args,
                    const std::map<std::string, std::string>* duplicates) const {
  const auto it = commands_.find(name);
  if (it == commands_.end()) return Reply::failure("command " + std::string(name) + " not found");
  static const Json kEmpty = Json::object();
  const Json& object = args.is_null() ? kEmpty : args;
  if (!object.is_object()) {
    return Reply::failure("invalid args for command `" + std::string(name) +
                          "`: arguments must be a JSON object");
  }
  try {
    return it->second.handler(Args(it->first, object, duplicates));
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
  if (!contains(name)) return Reply::failure("command " + std::string(name) + " not found");
  std::map<std::string, std::string> duplicates;
  Json args;
  try {
    args = args_text.empty() ? Json::object() : parse_arguments(args_text, &duplicates);
  } catch (const DecodeError& e) {
    return Reply::failure("invalid args for command `" + std::string(name) + "`: " + e.what());
  } catch (const std::exception& e) {
    return Reply::failure("invalid args for command `" + std::string(name) + "`: " + e.what());
  }
  return run(name, args, &duplicates);
}

Reply Registry::call_request(std::string_view request_text) const {
  std::map<std::string, std::string> duplicates;
  Json request;
  try {
    request = parse_arguments(request_text, &duplicates, "args");
  } catch (const std::exception& e) {
    return Reply::failure(std::string("invalid request: ") + e.what());
  }
  if (!request.is_object()) return Reply::failure("invalid request: expected a JSON object");
  const auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    return Reply::failure("invalid request: missing string field `cmd`");
  }
  const std::string name = cmd->get<std::string>();
  const auto args_it = request.find("args");
  const Json args = args_it == request.end() ? Json::object() : *args_it;
  return run(name, args, &duplicates);
}

}  // namespace quillet::bridge
