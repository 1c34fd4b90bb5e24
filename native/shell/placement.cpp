/*
 * Keeps the window's last rectangle in a small JSON file and brings it back so that it fits the
 * monitors now connected. Loading finds the path, reads the file under a size limit and parses it;
 * saving serializes the rectangle, writes it to a temporary file beside the target and renames
 * that over it. Fitting is pure arithmetic on a rectangle and a list of work areas, so a caller
 * applies it to a loaded placement before using it. No state is shared between calls; failures
 * come back as values, not exceptions.
 */
#include "shell/placement.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>

namespace quillet::shell {
namespace {

// An empty variable counts as unset on either platform, so the result is never an empty path.
std::optional<std::filesystem::path> local_app_data() {
#ifdef _WIN32
  // The wide variable: the narrow one is in the ANSI code page, where a user
  // name with letters outside it comes out with question marks.
  if (const wchar_t* dir = _wgetenv(L"LOCALAPPDATA"); dir != nullptr && *dir != L'\0')
    return std::filesystem::path(dir);
  return std::nullopt;
#else
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    std::filesystem::path p(xdg);
    // A relative XDG_DATA_HOME is passed over in favour of HOME, because it would make the
    // location depend on the working directory.
    if (p.is_absolute()) return p;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".local" / "share";
  }
  return std::nullopt;
#endif
}

// Gives the field only when it is a JSON integer that fits Int; a missing key, a string or a
// fraction such as 1.5 gives nothing. Nothing is rounded or wrapped.
template <class Int>
std::optional<Int> integer_field(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  // Must come before the signed case: is_number_integer() is also true for unsigned values, and
  // reading a huge one as int64 would turn it negative. The parser stores integers without a minus
  // sign as unsigned, so 4294967296 is compared here with the uint32 maximum and refused.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return std::nullopt;
    return static_cast<Int>(v);
  }
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    // Negative numbers arrive here. For an unsigned Int the minimum is 0, so a width of -3 is
    // refused instead of wrapping to a huge size.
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
  const nlohmann::json doc =
      nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  // With exceptions off, malformed or empty text yields a discarded value. Valid JSON such as null
  // gets past that check and is stopped by the second.
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto x = integer_field<std::int32_t>(doc, "x");
  const auto y = integer_field<std::int32_t>(doc, "y");
  const auto width = integer_field<std::uint32_t>(doc, "width");
  const auto height = integer_field<std::uint32_t>(doc, "height");
  // Tests whether each field is present, not its value: an x or y of 0 is a valid position.
  if (!x || !y || !width || !height) return std::nullopt;
  return WindowPosition{*x, *y, *width, *height};
}

Result<WindowPosition> read_window_position(const std::filesystem::path& file) {
  using R = Result<WindowPosition>;
  std::string content;
#ifdef _WIN32
  std::error_code ec;
  // Describes the name itself, not a link's target, so a link is refused below as not being a
  // regular file.
  const auto status = std::filesystem::symlink_status(file, ec);
  if (ec || !std::filesystem::exists(status)) return R::failure(std::string(kNoPlacementFile));
  if (!std::filesystem::is_regular_file(status)) return R::failure("not a regular file");
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return R::failure("cannot read it: " + ec.message());
  if (size > kMaxPlacementBytes)
    return R::failure("larger than " + std::to_string(kMaxPlacementBytes) + " bytes");
  std::ifstream in(file, std::ios::binary);
  if (!in) return R::failure("cannot open it");
  std::ostringstream text;
  text << in.rdbuf();
  content = text.str();
#else
  // Non-blocking: opening a FIFO must not wait for a writer.
  const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // O_NOFOLLOW makes open fail with ELOOP when the last path component is a link, which is how a
  // link is told apart from other errors.
  if (fd < 0) {
    if (errno == ENOENT) return R::failure(std::string(kNoPlacementFile));
    if (errno == ELOOP) return R::failure("a symbolic link, not followed");
    return R::failure(std::string("cannot open it: ") + std::strerror(errno));
  }
  struct stat info {};
  std::string reason;
  // Asks the open descriptor, not the path, so the checks concern the very file that is read even
  // if the name is replaced meanwhile.
  if (fstat(fd, &info) != 0) {
    reason = std::string("cannot read it: ") + std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    reason = "not a regular file";
  } else if (static_cast<std::uintmax_t>(info.st_size) > kMaxPlacementBytes) {
    reason = "larger than " + std::to_string(kMaxPlacementBytes) + " bytes";
  } else {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        reason = std::string("cannot read it: ") + std::strerror(errno);
        break;
      }
      if (n == 0) break;
      content.append(buffer, static_cast<std::size_t>(n));
      if (content.size() > kMaxPlacementBytes) {  // grew while being read
        reason = "larger than " + std::to_string(kMaxPlacementBytes) + " bytes";
        break;
      }
    }
  }
  // Each branch above leads here, so the descriptor is closed once. The reason was already built
  // as text, since close may change errno.
  close(fd);
  if (!reason.empty()) return R::failure(reason);
#endif
  if (auto position = parse_window_position(content)) return *position;
  return R::failure("not a window placement");
}

std::optional<WindowPosition> load_window_position(const std::filesystem::path& file) {
  auto read = read_window_position(file);
  if (read.ok()) return read.value();
  // A missing file is normal on a first start and stays silent. The comparison is by text, so the
  // reader must return exactly this constant.
  if (read.error() != kNoPlacementFile)
    std::cerr << "[placement] " << file.string() << " ignored: " << read.error() << std::endl;
  return std::nullopt;
}

std::optional<WindowPosition> load_window_position() {
  return load_window_position(get_config_path());
}

std::optional<WindowPosition> fit_to_work_areas(const WindowPosition& p,
                                                const std::vector<WorkArea>& areas) {
  if (areas.empty()) return std::nullopt;
  // Area shared with a work area, 0 when they are apart or only touch. The 64-bit sums matter: in
  // 32 bits, adding an unsigned width to a negative x would wrap.
  const auto overlap = [&p](const WorkArea& a) {
    const std::int64_t left = std::max<std::int64_t>(p.x, a.x);
    const std::int64_t top = std::max<std::int64_t>(p.y, a.y);
    const std::int64_t right =
        std::min<std::int64_t>(std::int64_t{p.x} + p.width, std::int64_t{a.x} + a.width);
    const std::int64_t bottom =
        std::min<std::int64_t>(std::int64_t{p.y} + p.height, std::int64_t{a.y} + a.height);
    return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
  };
  // Squared distance between the centres, in doubled coordinates so that odd sizes need no halves.
  // It is only compared, so neither the scale nor the missing root matters.
  const auto distance = [&p](const WorkArea& a) {
    const std::int64_t dx = (std::int64_t{p.x} * 2 + p.width) - (std::int64_t{a.x} * 2 + a.width);
    const std::int64_t dy = (std::int64_t{p.y} * 2 + p.height) - (std::int64_t{a.y} * 2 + a.height);
    return dx * dx + dy * dy;
  };
  const WorkArea* best = &areas.front();
  for (const auto& a : areas) {
    const auto a_overlap = overlap(a), best_overlap = overlap(*best);
    // Distance decides only while nothing overlaps; with equal overlaps above 0 the earlier area
    // in the list stays.
    if (a_overlap > best_overlap ||
        (a_overlap == best_overlap && best_overlap == 0 && distance(a) < distance(*best))) {
      best = &a;
    }
  }
  WindowPosition out = p;
  out.width = std::min(p.width, best->width);
  out.height = std::min(p.height, best->height);
  // The size was cut first, so max_x is at least best->x, as std::clamp requires. A window 380
  // wide saved at x 1800 on an area from 0 to 1920 gets max_x 1540 and moves there.
  const std::int64_t max_x = std::int64_t{best->x} + best->width - out.width;
  const std::int64_t max_y = std::int64_t{best->y} + best->height - out.height;
  out.x = static_cast<std::int32_t>(std::clamp<std::int64_t>(p.x, best->x, max_x));
  out.y = static_cast<std::int32_t>(std::clamp<std::int64_t>(p.y, best->y, max_y));
  return out;
}

Status save_window_position(const WindowPosition& position, const std::filesystem::path& file) {
  std::error_code ec;
  // A bare file name has an empty parent and needs no folder.
  if (file.has_parent_path()) {
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
      return Status::failure("cannot create " + file.parent_path().string() + ": " + ec.message());
  }
  const std::string text = serialize_window_position(position);
#ifdef _WIN32
  const auto temp = std::filesystem::path(file).concat(".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return Status::failure("cannot write " + temp.string());
    out << text;
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temp, ec);
      return Status::failure("cannot write " + temp.string());
    }
  }
#else
  // A temporary file of a fresh name, created exclusively (never an existing
  // file or link planted there), written and flushed to disk, then renamed
  // over the placement: a crash leaves the old file or the new one whole.
  std::string pattern = std::filesystem::path(file).concat(".XXXXXX").string();
  // Replaces the X characters in the pattern itself, so the real name can be taken from it only
  // after this call. Staying in the target's folder keeps the rename within one file system.
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return Status::failure("cannot create a file beside " + file.string());
  const std::filesystem::path temp = pattern;
  std::size_t written = 0;
  // write may take only part of the text, so the loop goes on from what was accepted; an
  // interrupted call is repeated.
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool flushed = written == text.size() && fsync(fd) == 0;
  // close stands first so that it runs even when the flush failed. Its own error counts too, as it
  // can report a late write failure.
  if (close(fd) != 0 || !flushed) {
    std::filesystem::remove(temp, ec);
    return Status::failure("cannot write " + temp.string());
  }
#endif
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    // Built before the clean-up, because remove overwrites ec.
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
