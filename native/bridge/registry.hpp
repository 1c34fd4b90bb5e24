#pragma once
// The command table: name -> argument decoding -> pure function -> JSON.
//
// One registry serves the desktop window, the CLI and the development
// server. Calls are answered one at a time; nothing is kept between calls.
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/reply.hpp"

namespace quillet::bridge {

// Decodes the arguments, runs the function, encodes its result. A command
// that acts on something beyond its arguments (the pointer, the window)
// holds that itself: the bridge knows only names, arguments and replies.
using Handler = std::function<Reply(const Args&)>;

// One entry of a command table. Each module lists its commands; the
// application assembles the table from those lists.
struct Command {
  std::string name;
  Handler handler;
  // Reaches the player's desktop (reads or moves the pointer, clicks,
  // changes the window) rather than only computing from its arguments.
  bool uses_desktop = false;
};

// The largest request text the bridge parses, in bytes.
inline constexpr std::size_t kMaxRequestBytes = std::size_t{8} * 1024 * 1024;

// The refusal of a request text of `size` bytes, beyond kMaxRequestBytes (for
// transports that stop reading such a text before it is whole).
std::string request_too_large(std::size_t size);

// Keys repeated in one object of a parsed text (the first one found where).
struct RepeatedKeys {
  std::string in_request;    // a key of the request object itself ("cmd", "args")
  std::string in_arguments;  // a key of the arguments object
  // For an argument key, a field repeated inside the value given under it.
  std::map<std::string, std::string> in_values;
};

class Registry {
 public:
  Registry() = default;
  explicit Registry(std::vector<Command> commands) { add(std::move(commands)); }

  // Adds commands; a name may be registered once.
  void add(Command command);
  void add(std::vector<Command> commands);

  // Answers every command that uses the desktop with a refusal naming the
  // command and `reason`, without running it.
  void refuse_desktop_commands(const std::string& reason);

  bool contains(std::string_view name) const;
  std::vector<std::string> names() const;

  // Runs one call whose arguments are already parsed. Never throws.
  Reply call(std::string_view name, const InputJson& args) const;

  // Runs one call whose arguments arrive as JSON text (the transports use
  // this). Never throws, whatever the text holds.
  Reply call_text(std::string_view name, std::string_view args_text) const;

  // Runs one request of the form {"cmd": name, "args": {...}} (batch lines,
  // HTTP bodies). Never throws.
  Reply call_request(std::string_view request_text) const;

 private:
  Reply run(std::string_view name, const InputJson& args, const RepeatedKeys* repeated) const;

  std::map<std::string, Command, std::less<>> commands_;
};

// Parses JSON text, refusing nesting deeper than a fixed limit, and records
// the keys repeated in any object. With a `wrapper`, the arguments are the
// object under that key of the parsed text (a request {"cmd": ...,
// "args": {...}}); without, the text is the arguments object. Throws
// DecodeError with a readable reason on bad text.
InputJson parse_arguments(std::string_view text, RepeatedKeys& repeated,
                          std::string_view wrapper = {});

}  // namespace quillet::bridge
