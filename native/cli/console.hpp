#pragma once
// The terminal side of quillet-cli made the same on every system: the
// standard streams carry bytes exactly as written, and the command-line
// arguments arrive in UTF-8.
//
// On Windows the C runtime opens the streams in text mode by default: every
// "\n" written goes out as "\r\n", and reading stops for good at the first
// Ctrl-Z byte, which would end a batch early without a word. Its narrow
// arguments are in the ANSI code page, so a JSON argument with letters outside
// that page would arrive damaged. On Linux both are already as required.
#include <string>
#include <vector>

namespace quillet::cli {

// Before the first read or write.
void use_binary_streams();

// The program's arguments as UTF-8, argv[0] first.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace quillet::cli
