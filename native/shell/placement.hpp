#pragma once
// The saved placement of the main window: a compact JSON file in the user's
// local application-data folder, written on close and read at start-up.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.hpp"

namespace quillet::shell {

struct WindowPosition {
  std::int32_t x = 0;  // outer rectangle, physical pixels
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const WindowPosition&) const = default;
};

// <local application data>/halvex/window_position.json, or halvex/... under
// the working directory when no such folder can be named. Touches nothing.
std::filesystem::path get_config_path();

// {"x":..,"y":..,"width":..,"height":..} with no white space.
std::string serialize_window_position(const WindowPosition& position);
// Any key order, white space and extra keys; all four keys required as
// integers that fit their fields.
std::optional<WindowPosition> parse_window_position(std::string_view text);

// The largest placement file read; a larger one is ignored.
inline constexpr std::uintmax_t kMaxPlacementBytes = std::uintmax_t{64} * 1024;
// The reason read_window_position gives when there is no file.
inline constexpr std::string_view kNoPlacementFile = "no placement file";

// The saved placement, or why there is none: no file, not a regular file
// (a FIFO would block the start), a symbolic link, larger than the limit,
// unreadable, or not a placement. Never blocks and never follows a link.
Result<WindowPosition> read_window_position(const std::filesystem::path& file);

// read_window_position, with a log line on stderr for a file that is there
// but ignored.
std::optional<WindowPosition> load_window_position(const std::filesystem::path& file);
std::optional<WindowPosition> load_window_position();

// A monitor's work area (the desktop without panels), physical pixels.
struct WorkArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The placement moved and shrunk to lie within the work area it overlaps
// most (the nearest one when it overlaps none). Empty when no monitor is
// known.
std::optional<WindowPosition> fit_to_work_areas(const WindowPosition& position,
                                                const std::vector<WorkArea>& areas);
// Creates the missing folders and replaces the file's content. A failure
// leaves the previous file as it was.
Status save_window_position(const WindowPosition& position, const std::filesystem::path& file);
Status save_window_position(const WindowPosition& position);

}  // namespace quillet::shell
