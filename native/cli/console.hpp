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
#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace quillet::cli {

// Before the first read or write.
void use_binary_streams();

// The program's arguments as UTF-8, argv[0] first.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Input read with a cap: what is kept never exceeds the cap (plus a byte),
// whatever arrives, and `size` still counts everything that was there.
struct BoundedText {
  std::string text;      // whole when size <= limit
  std::size_t size = 0;  // bytes of the input, kept or not
  bool too_large(std::size_t limit) const { return size > limit; }
};

// The next line of `in`, without its "\n" and a "\r" before it; false at the
// end of the input. A longer line than `limit` is read to its end but not
// kept, so a line of any length costs no more memory than the cap.
bool read_line(std::istream& in, std::size_t limit, BoundedText& line);

// The rest of `in`, kept up to `limit` bytes and counted beyond.
BoundedText read_all(std::istream& in, std::size_t limit);

}  // namespace quillet::cli
