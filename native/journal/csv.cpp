/*
 * Turns text and amounts into cells for a semicolon-separated export and writes them to a file
 * that never replaces another. create opens the file, write and line fill one shared buffer, and
 * finish or discard ends it. A failed write is only remembered in failed_, so a caller learns of
 * it from finish.
 */
#include "journal/csv.hpp"

#include <cmath>
#include <system_error>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace quillet::journal {
namespace {

constexpr std::size_t kFlushAt = std::size_t{1} << 20;

std::string quoted(std::string_view text, std::string_view prefix) {
  std::string out = "\"";
  out += prefix;
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Exclusive creation makes the open fail when the name is already taken, so nothing existing is
// truncated, even if another process made it a moment earlier.
std::FILE* create_new(const std::filesystem::path& file) {
#ifndef _WIN32
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) ::close(fd);
  return f;
#else
  const int fd =
      _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* f = _wfdopen(fd, L"wb");
  if (f == nullptr) _close(fd);
  return f;
#endif
}

}  // namespace

std::string csv_cell(std::string_view text) {
  // Tested first so that =1;2 gets both the quotes and the prefix: "'=1;2".
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                        text[0] == '\t' || text[0] == '\r')) {
    return quoted(text, "'");
  }
  if (text.find_first_of("\",;\r\n") != std::string_view::npos) return quoted(text, "");
  return std::string(text);
}

std::string decimal_comma(double value) {
  if (!std::isfinite(value)) return {};
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%.2f", value);
  std::string out(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  // A tiny loss such as -0.004 rounds to -0.00; the sign is dropped.
  if (out == "-0.00") out = "0.00";
  for (char& c : out)
    if (c == '.') c = ',';
  return out;
}

bool CsvFile::create(const std::filesystem::path& folder, const std::string& base) {
  for (int n = 1; n < 1000; ++n) {
    const std::string name = n == 1 ? base + ".csv" : base + " (" + std::to_string(n) + ").csv";
    const std::filesystem::path candidate = folder / std::filesystem::u8path(name);
    std::error_code ec;
    if (std::filesystem::exists(candidate, ec)) continue;
    file_ = create_new(candidate);
    if (file_ != nullptr) {
      path_ = candidate;
      return true;
    }
    // Creation failed yet nothing bears the name, so other numbers would not help. If the name
    // exists by now, another writer took it and the next number is tried.
    if (!std::filesystem::exists(candidate, ec)) return false;
  }
  return false;
}

void CsvFile::write(std::string_view text) {
  buffer_ += text;
  if (buffer_.size() >= kFlushAt && file_ != nullptr) {
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failed_ = true;
    buffer_.clear();
  }
}

void CsvFile::line(std::initializer_list<std::string> cells, bool cells_ready) {
  bool first = true;
  for (const std::string& cell : cells) {
    if (!first) buffer_ += ';';
    first = false;
    if (cells_ready)
      buffer_ += cell;
    else
      buffer_ += csv_cell(cell);
  }
  // Going through write applies the flush threshold once per line.
  write("\n");
}

bool CsvFile::finish() {
  if (file_ == nullptr) return false;
  if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
    failed_ = true;
  buffer_.clear();
  // Closing can still write what stdio holds, so its result counts as well.
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  if (failed_) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    return false;
  }
  return true;
}

void CsvFile::discard() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

}  // namespace quillet::journal
