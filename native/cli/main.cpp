// quillet-cli: the command table from a terminal.
//   invoke <command> [<json-object>|-]   one call; result on stdout, error on stderr
//   batch                               JSON lines {"cmd","args"} in, one reply line out each
//   serve [--port N] [--allow-pointer]  the interface and /__invoke on 127.0.0.1
//                                       (not in the Windows build)
// Each takes --journal FILE, the spin journal's database; without it invoke
// and batch have no journal and serve keeps one in a new temporary folder,
// removed when it stops.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/console.hpp"
#include "command_table/command_table.hpp"
#ifndef QUILLET_NO_DEV_SERVER
#include <pthread.h>
#include <unistd.h>
#include <csignal>
#include "cli/dev_server.hpp"
#endif
#include "journal/journal.hpp"
#include "pointer/pointer.hpp"
#include "screen_reader/screen.hpp"

namespace {

#ifndef QUILLET_NO_DEV_SERVER
// A new private folder for the development server's journal, and its
// removal however the server ends: normally, or by SIGINT, SIGTERM or SIGHUP
// (a thread of its own waits for those and exits after removing it). A
// server killed outright leaves its folder; the next server removes the
// folders whose server (named in their "server.pid") is gone.
class TemporaryJournalFolder {
 public:
  TemporaryJournalFolder() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    remove_abandoned(base);
    std::string pattern = base + "/quillet-journal-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot create a temporary folder for the journal");
    folder_ = pattern;
    std::ofstream(folder_ / "server.pid") << ::getpid() << "\n";
    sigset_t stops;
    sigemptyset(&stops);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, s);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::thread([stops, folder = folder_] {
      int received = 0;
      sigwait(&stops, &received);
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
      std::_Exit(128 + received);
    }).detach();
  }
  TemporaryJournalFolder(const TemporaryJournalFolder&) = delete;
  TemporaryJournalFolder& operator=(const TemporaryJournalFolder&) = delete;
  ~TemporaryJournalFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  static void remove_abandoned(const std::string& base) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
      if (!entry.path().filename().string().starts_with("quillet-journal-")) continue;
      std::ifstream in(entry.path() / "server.pid");
      long pid = 0;
      if (!(in >> pid) || pid <= 0) continue;
      if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
      std::error_code ignored;
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }

  std::filesystem::path folder_;
};
#endif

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
  std::string journal_file;
  const char* journal_help = "The spin journal's database file (created when missing)";
  invoke->add_option("--journal", journal_file, journal_help);
  batch->add_option("--journal", journal_file, journal_help);

#ifndef QUILLET_NO_DEV_SERVER
  int port = 1420;
  auto* serve = app.add_subcommand("serve", "Serve the interface and its commands on 127.0.0.1");
  serve->add_option("--port", port, "Port (0 picks a free one)")->check(CLI::Range(0, 65535));
  bool allow_pointer = false;
  serve->add_flag("--allow-pointer", allow_pointer,
                  "Let the page move and click the pointer and change windows");
  serve->add_option("--journal", journal_file,
                    "The spin journal's database file (default: in a new temporary folder, "
                    "removed at exit)");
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
  const bool screen_needed =
      *invoke ? command == "read_screen_number" || command == "read_screen_strip" ||
                    command == "capture_table_mark" || command == "locate_table_marks"
              : !serving || allow_pointer;
  auto pointer_device = pointer_needed ? pointer::open_system_pointer() : nullptr;
  auto screen = screen_needed ? screen_reader::open_system_screen() : nullptr;
  // The development server never touches a player's journal: without a file
  // named, it keeps one of its own that goes when it stops.
#ifndef QUILLET_NO_DEV_SERVER
  std::unique_ptr<TemporaryJournalFolder> temporary;
  if (serving && journal_file.empty()) {
    temporary = std::make_unique<TemporaryJournalFolder>();
    journal_file = (temporary->folder() / journal::kFileName).string();
  }
#endif
  std::unique_ptr<journal::Journal> spin_journal;
  if (!journal_file.empty())
    spin_journal = journal::Journal::open(std::filesystem::u8path(journal_file));
  auto table = command_table::assemble(
      {.pointer = pointer_device.get(), .screen = screen.get(), .journal = spin_journal.get()});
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
