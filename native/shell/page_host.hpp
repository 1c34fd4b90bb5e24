#pragma once
// What every backend's web view does the same way: the compiled-in interface
// as responses, the script that hands a native event to the page, the page's
// path within the app's origin, the entry address, and the names under which
// downloads are saved. Platform-neutral; the backends only translate.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace quillet::shell::page {

struct AssetResponse {
  int status = 404;        // 200 or 404
  std::string media_type;  // bare media type ("text/css"), empty for 404
  std::string body;        // decompressed content
  // Content-Type (with its charset), the content security policy and
  // nosniff, in this order; none for 404.
  std::vector<std::pair<std::string, std::string>> headers;
};

// The response to a request for `request_path` (query and fragment ignored).
AssetResponse serve_asset(std::string_view request_path);

// The script that delivers `event` with `payload` to the page's listeners.
std::string event_script(std::string_view event, const Json& payload);

// True for `origin` itself and the addresses below it ("<origin>/...").
bool is_own_address(std::string_view address, std::string_view origin);

// The path of an address of the app's own origin, without query and
// fragment ("/" when empty); another origin's address is returned as it is.
std::string page_path(std::string_view address, std::string_view origin);

// The address the window opens: the origin's root, or in a build with the
// test hooks the path that QUILLET_START_PATH names (paths of the own origin
// only).
std::string entry_address(std::string_view origin);

// What the page runs when its window is closed (its session summary and
// pending writes; a destroyed web view gives it no unload notification), and
// how long the window waits for it before it goes anyway.
inline constexpr const char* kPageCloseScript =
    "if (typeof window.__quilletBeforeClose === 'function') await window.__quilletBeforeClose();"
    "return 'closed';";
inline constexpr unsigned kCloseGraceMs = 4000;

// The script that QUILLET_TEST_SCRIPT names, run at the start of every page
// load before the interface's own scripts (the app tests prepare local
// storage and drive the page with it). Empty when unset or unreadable (then
// with a line on stderr).
std::optional<std::string> test_script();

// The last path component of a suggested download name, without control
// characters; a fixed name when nothing usable is left.
std::string safe_download_name(std::string_view suggested);

// "name.csv", then "name (2).csv", "name (3).csv"... in `folder`: the first
// that does not exist (a dangling link counts as existing).
std::filesystem::path unique_download_path(const std::filesystem::path& folder,
                                           const std::string& name);

}  // namespace quillet::shell::page
