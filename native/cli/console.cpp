/*
 * Gives the command line byte-exact streams, UTF-8 arguments and capped input. The Windows half
 * switches the stream modes and rebuilds the arguments from the wide command line; elsewhere argv
 * is copied as it is. Both readers take bytes straight from the stream's buffer and count past the
 * cap, so callers must check the size before relying on the text.
 */
#include "cli/console.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#endif

#include <algorithm>

namespace quillet::cli {

#ifdef _WIN32

namespace {

UINT g_console_output_page = 0;

void restore_console_page() { SetConsoleOutputCP(g_console_output_page); }

std::string to_utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The size includes the terminating zero: 1 means an empty string, 0 a failed conversion.
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.pop_back();  // the terminating zero
  return out;
}

}  // namespace

void use_binary_streams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // A console shows the UTF-8 replies (French messages) as text; its previous
  // code page is given back at exit, since it belongs to the console.
  DWORD mode = 0;
  // GetConsoleMode fails on a file or pipe, so the page changes only when stdout or stderr is a
  // console.
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
      GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) {
    g_console_output_page = GetConsoleOutputCP();
    if (g_console_output_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
      std::atexit(restore_console_page);
  }
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(to_utf8(wide[i]));
  LocalFree(wide);
  return out;
}

#else

void use_binary_streams() {}

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

#endif

bool read_line(std::istream& in, std::size_t limit, BoundedText& line) {
  line.text.clear();
  line.size = 0;
  std::streambuf* input = in.rdbuf();
  using Traits = std::streambuf::traits_type;
  bool any = false;
  bool carriage_return = false;  // the last byte read was "\r"
  for (int c = input->sbumpc(); !Traits::eq_int_type(c, Traits::eof()); c = input->sbumpc()) {
    any = true;
    if (c == '\n') break;
    // The spare byte leaves room for a "\r": with limit 4, "abcd\r\n" keeps five bytes, then drops
    // one and fits.
    if (line.size <= limit) line.text.push_back(Traits::to_char_type(c));
    ++line.size;
    carriage_return = c == '\r';
  }
  // An empty line or a last line without "\n" still counts as a line.
  if (!any) {
    in.setstate(std::ios::eofbit);
    return false;
  }
  if (carriage_return) {
    --line.size;
    // Past the cap the "\r" was never stored: with limit 4, "abcdef\r" has size 6 here and five
    // kept bytes, which stay.
    if (line.text.size() > line.size) line.text.pop_back();
  }
  return true;
}

BoundedText read_all(std::istream& in, std::size_t limit) {
  BoundedText all;
  std::streambuf* input = in.rdbuf();
  char chunk[65536];
  for (std::streamsize n = 0; (n = input->sgetn(chunk, sizeof chunk)) > 0;) {
    const auto count = static_cast<std::size_t>(n);
    // The check on size keeps the subtraction from wrapping: with limit 10 and size 8, a 5-byte
    // chunk adds 3.
    if (all.size <= limit) all.text.append(chunk, std::min(count, limit + 1 - all.size));
    all.size += count;
  }
  return all;
}

}  // namespace quillet::cli
