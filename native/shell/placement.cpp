#include "shell/placement.hpp"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include "common/json.hpp"

namespace quillet::shell {
namespace {

std::optional<std::filesystem::path> local_app_data() {
#ifdef _WIN32
  if (const char* dir = std::getenv("LOCALAPPDATA"); dir != nullptr && *dir != '\0')
    return std::filesystem::path(dir);
  return std::nullopt;
#else
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    std::filesystem::path p(xdg);
    if (p.is_absolute()) return p;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".local" / "share";
  }
  return std::nullopt;
#endif
}

template <class Int>
std::optional<Int> integer_field(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return std::nullopt;
    return static_cast<Int>(v);
  }
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    if (v < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<Int>::max())) {
      return std::nullopt;
    }
    return static_cast<Int>(v);
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path get_config_path() {
  const std::filesystem::path base = local_app_data().value_or(std::filesystem::path("."));
  return base / "halvex" / "window_position.json";
}

std::string serialize_window_position(const WindowPosition& p) {
  std::ostringstream out;
  out << "{\"x\":" << p.x << ",\"y\":" << p.y << ",\"width\":" << p.width
      << ",\"height\":" << p.height << "}";
  return out.str();
}

std::optional<WindowPosition> parse_window_position(std::string_view text) {
  const Json doc = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto x = integer_field<std::int32_t>(doc, "x");
  const auto y = integer_field<std::int32_t>(doc, "y");
  const auto width = integer_field<std::uint32_t>(doc, "width");
  const auto height = integer_field<std::uint32_t>(doc, "height");
  if (!x || !y || !width || !height) return std::nullopt;
  return WindowPosition{*x, *y, *width, *height};
}

std::optional<WindowPosition> load_window_position(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return parse_window_position(content.str());
}

std::optional<WindowPosition> load_window_position() {
  return load_window_position(get_config_path());
}

Status save_window_position(const WindowPosition& position, const std::filesystem::path& file) {
  std::error_code ec;
  if (file.has_parent_path()) {
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
      return Status::failure("cannot create " + file.parent_path().string() + ": " + ec.message());
  }
  // Write beside the file and rename over it, so that a crash mid-write never
  // leaves a truncated placement behind.
  const auto temp = std::filesystem::path(file).concat(".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return Status::failure("cannot write " + temp.string());
    out << serialize_window_position(position);
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temp, ec);
      return Status::failure("cannot write " + temp.string());
    }
  }
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    const std::string reason = "cannot replace " + file.string() + ": " + ec.message();
    std::filesystem::remove(temp, ec);
    return Status::failure(reason);
  }
  return Status::success();
}

Status save_window_position(const WindowPosition& position) {
  return save_window_position(position, get_config_path());
}

}  // namespace quillet::shell
