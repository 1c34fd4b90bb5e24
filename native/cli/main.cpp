// quillet-cli: the command table from a terminal.
//   invoke <command> [<json-object>|-]   one call; result on stdout, error on stderr
//   batch                               JSON lines {"cmd","args"} in, one reply line out each
//   serve [--port N] [--allow-pointer]  the interface and /__invoke on 127.0.0.1
//                                       (not in the Windows build)
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/console.hpp"
#include "command_table/command_table.hpp"
#ifndef QUILLET_NO_DEV_SERVER
#include "cli/dev_server.hpp"
#endif
#include "pointer/pointer.hpp"
#include "screen_reader/screen.hpp"

namespace {

int run(int argc, char** argv) {
  using namespace quillet;
  CLI::App app{"Quillet command line: the native commands of the Quillet assistant"};
  app.require_subcommand(1);

  std::string command;
  std::string args_text;
  auto* invoke = app.add_subcommand("invoke", "Run one command and print its JSON result");
  invoke->add_option("command", command, "Command name")->required();
  invoke->add_option("args", args_text, "Arguments as a JSON object, or - to read them from stdin");

  auto* batch =
      app.add_subcommand("batch", "Answer JSON lines {\"cmd\": ..., \"args\": {...}} from stdin");

#ifndef QUILLET_NO_DEV_SERVER
  int port = 1420;
  auto* serve = app.add_subcommand("serve", "Serve the interface and its commands on 127.0.0.1");
  serve->add_option("--port", port, "Port (0 picks a free one)")->check(CLI::Range(0, 65535));
  bool allow_pointer = false;
  serve->add_flag("--allow-pointer", allow_pointer,
                  "Let the page move and click the pointer and change windows");
#else
  const bool allow_pointer = false;
#endif

  cli::use_binary_streams();
  const auto arguments = cli::utf8_arguments(argc, argv);
  std::vector<const char*> utf8_argv;
  utf8_argv.reserve(arguments.size());
  for (const auto& a : arguments) utf8_argv.push_back(a.c_str());
  CLI11_PARSE(app, static_cast<int>(utf8_argv.size()), utf8_argv.data());
#ifndef QUILLET_NO_DEV_SERVER
  const bool serving = static_cast<bool>(*serve);
#else
  const bool serving = false;
#endif

  // A single analysis call has no use for the desktop: connect to the
  // display only for the pointer and screen commands, or once for a
  // long-running mode.
  const bool pointer_needed = *invoke ? command == "move_mouse" || command == "click_at_position" ||
                                            command == "get_cursor_position"
                                      : !serving || allow_pointer;
  const bool screen_needed = *invoke
                                 ? command == "read_screen_number" || command == "read_screen_strip"
                                 : !serving || allow_pointer;
  auto pointer_device = pointer_needed ? pointer::open_system_pointer() : nullptr;
  auto screen = screen_needed ? screen_reader::open_system_screen() : nullptr;
  auto table = command_table::assemble({.pointer = pointer_device.get(), .screen = screen.get()});
  // A page in a browser is not the player's window: it acts on the desktop
  // only when asked for.
  if (serving && !allow_pointer)
    table.refuse_desktop_commands("the development server was started without --allow-pointer");

  if (*invoke) {
    if (args_text == "-") {
      auto input = cli::read_all(std::cin, bridge::kMaxRequestBytes);
      if (input.too_large(bridge::kMaxRequestBytes)) {
        std::cerr << bridge::request_too_large(input.size) << "\n";
        return 1;
      }
      args_text = std::move(input.text);
    }
    const auto reply = table.call_text(command, args_text);
    if (reply.ok()) {
      std::cout << reply.value_text() << "\n";
      return 0;
    }
    std::cerr << reply.error() << "\n";
    return 1;
  }
  if (*batch) {
    std::ios::sync_with_stdio(false);
    // A line beyond the size limit is refused as it is read, never held whole.
    cli::BoundedText line;
    while (cli::read_line(std::cin, bridge::kMaxRequestBytes, line)) {
      const bool too_large = line.too_large(bridge::kMaxRequestBytes);
      if (!too_large && line.text.find_first_not_of(" \t") == std::string::npos) continue;
      if (too_large)
        std::cout << bridge::Reply::failure(bridge::request_too_large(line.size)).envelope_text();
      else
        std::cout << table.call_request(line.text).envelope_text();
      std::cout << "\n";
      std::cout.flush();
    }
    return 0;
  }
#ifndef QUILLET_NO_DEV_SERVER
  if (*serve) return cli::run_dev_server(static_cast<std::uint16_t>(port), table);
#endif
  return 0;
}

}  // namespace

// An exception nothing else caught (out of memory, a failed write to the
// console) ends the program with its message and status 1 instead of an abort.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "quillet-cli: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "quillet-cli: unknown error\n";
  }
  return 1;
}
