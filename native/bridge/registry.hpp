#pragma once
// The command table: name -> argument decoding -> pure function -> JSON.
//
// One registry serves the desktop window, the CLI and the development
// server. Calls are answered one at a time; nothing is kept between calls.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/host.hpp"
#include "bridge/reply.hpp"

namespace quillet::bridge {

using Handler = std::function<Reply(const Args&, Host&)>;

class Registry {
 public:
  // Adds a command; a name may be registered once.
  void add(std::string name, Handler handler);

  bool contains(std::string_view name) const;
  std::vector<std::string> names() const;

  // Runs one call whose arguments are already parsed. Never throws.
  Reply call(std::string_view name, const Json& args, Host& host) const;

  // Runs one call whose arguments arrive as JSON text (the transports use
  // this). Never throws, whatever the text holds.
  Reply call_text(std::string_view name, std::string_view args_text, Host& host) const;

  // Runs one request of the form {"cmd": name, "args": {...}} (batch lines,
  // HTTP bodies). Never throws.
  Reply call_request(std::string_view request_text, Host& host) const;

 private:
  Reply run(std::string_view name, const Json& args,
            const std::map<std::string, std::string>* duplicates, Host& host) const;

  std::map<std::string, Handler, std::less<>> commands_;
};

// Parses JSON text, refusing nesting deeper than a fixed limit, and records
// for each argument key the first field repeated inside the value given
// under it. With a `wrapper`, the arguments are the object under that key of
// the parsed text (a request {"cmd": ..., "args": {...}}). Throws DecodeError
// with a readable reason on bad text.
Json parse_arguments(std::string_view text, std::map<std::string, std::string>* duplicates,
                     std::string_view wrapper = {});

// The full table of the application (every module's commands).
const Registry& command_table();

}  // namespace quillet::bridge
