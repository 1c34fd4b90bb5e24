#pragma once
// The journal's CSV export: ";" between cells, decimal comma, cells that a
// spreadsheet would read as a formula or split at a line break protected as
// the interface's own export protects them.
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quillet::journal {

// A text cell as written: one starting with =, +, -, @, a tab or a carriage
// return gets a leading single quote inside quotes; one holding a quote, a
// separator ("," or ";") or a line break is quoted, quotes doubled.
std::string csv_cell(std::string_view text);

// 12.5 -> "12,50", -3 -> "-3,00".
std::string decimal_comma(double value);

// A new file written through a large buffer; removed again unless finished.
class CsvFile {
 public:
  CsvFile() = default;
  CsvFile(const CsvFile&) = delete;
  CsvFile& operator=(const CsvFile&) = delete;
  ~CsvFile() { discard(); }

  // Creates <folder>/<base>.csv, or <base> (2).csv ... when taken; never
  // replaces a file.
  bool create(const std::filesystem::path& folder, const std::string& base);
  void write(std::string_view text);
  // Cells joined by ";" and a line end; `cells_ready` when each cell is
  // already protected, else each goes through csv_cell.
  void line(std::initializer_list<std::string> cells, bool cells_ready = false);
  // Flushes and closes; false (and the file removed) when anything failed.
  bool finish();
  void discard();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
  std::string buffer_;
  bool failed_ = false;
};

}  // namespace quillet::journal
