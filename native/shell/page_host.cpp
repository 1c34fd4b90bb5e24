/*
 * Backs a web view with pure lookups and string building: request paths become asset responses,
 * events become script text, and page addresses become paths. The functions share no state; they
 * work from their arguments, the embedded assets, the environment and the file system. For a
 * download, the suggested name is meant to be reduced to a bare file name first and then matched
 * against the target folder.
 */
#include "shell/page_host.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "assets/assets.hpp"
#include "bridge/reply.hpp"

namespace quillet::shell::page {

AssetResponse serve_asset(std::string_view request_path) {
  AssetResponse out;
  const auto resolved = assets::resolve(request_path);
  // An unresolved path and a failed decompression both return the response with its defaults, as
  // status and headers are set only once a body exists.
  if (resolved.file == nullptr) return out;
  auto body = assets::decompress(*resolved.file);
  if (!body) return out;
  const std::string_view mime = resolved.file->mime;
  out.status = 200;
  // Web views compare the bare media type (a "; charset=" suffix makes
  // WebKit refuse style sheets); the header keeps the charset.
  out.media_type = std::string(mime.substr(0, mime.find(';')));
  out.body = std::move(*body);
  out.headers = {{"Content-Type", std::string(mime)},
                 {"Content-Security-Policy", std::string(assets::content_security_policy())},
                 {"X-Content-Type-Options", "nosniff"}};
  return out;
}

// Both values are written as JSON, so quotes in the name or payload stay inside their literals.
// The leading && makes the script do nothing while the page has no handler.
std::string event_script(std::string_view event, const Json& payload) {
  return "window.__quilletEvent && window.__quilletEvent(" +
         bridge::dump_compact(Json(std::string(event))) + "," + bridge::dump_compact(payload) +
         ");";
}

bool is_own_address(std::string_view address, std::string_view origin) {
  return address == origin || (address.starts_with(origin) && address.size() > origin.size() &&
                               address[origin.size()] == '/');
}

std::string page_path(std::string_view address, std::string_view origin) {
  if (!is_own_address(address, origin)) return std::string(address);
  std::string_view path = address.substr(origin.size());
  if (const auto cut = path.find_first_of("?#"); cut != std::string_view::npos)
    path = path.substr(0, cut);
  return path.empty() ? std::string("/") : std::string(path);
}

std::string entry_address(std::string_view origin) {
  // The entry page is served at the origin's root, where the interface's
  // router expects to start. Builds with the test hooks may start on
  // another screen; player builds read nothing from the environment here.
#if QUILLET_TEST_HOOKS
  const char* start = std::getenv("QUILLET_START_PATH");
  if (start != nullptr && start[0] == '/' && start[1] != '/') return std::string(origin) + start;
#endif
  return std::string(origin) + "/";
}

std::optional<std::string> test_script() {
#if QUILLET_TEST_HOOKS
  const char* path = std::getenv("QUILLET_TEST_SCRIPT");
  if (path == nullptr || *path == '\0') return std::nullopt;
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  // An empty file still passes: inserting nothing sets the fail bit on text, not on in, so the
  // result is an empty script.
  if (!in) {
    std::cerr << "QUILLET_TEST_SCRIPT: cannot read " << path << std::endl;
    return std::nullopt;
  }
  return text.str();
#else
  return std::nullopt;
#endif
}

std::string safe_download_name(std::string_view suggested) {
  std::string name(suggested);
  if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos)
    name = name.substr(slash + 1);
  std::erase_if(name, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
  // Checked last, since the steps above can empty a name: "dir/" has nothing after its slash.
  if (name.empty() || name == "." || name == "..") name = "quillet_export.csv";
  return name;
}

namespace {

std::filesystem::path from_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

std::filesystem::path unique_download_path(const std::filesystem::path& folder,
                                           const std::string& name) {
  const auto dot = name.find_last_of('.');
  // A leading dot starts no extension, so ".csv" is all stem, while "a.tar.gz" splits into "a.tar"
  // and ".gz".
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = name.substr(stem.size());
  const auto taken = [](const std::filesystem::path& p) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link also counts as taken.
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
  };
  auto path = folder / from_utf8(name);
  // Numbering starts at 2: if "a.csv" exists, "a (2).csv" is tried next.
  for (int n = 2; taken(path) && n < 1000; ++n)
    path = folder / from_utf8(stem + " (" + std::to_string(n) + ")" + ext);
  return path;
}

}  // namespace quillet::shell::page
