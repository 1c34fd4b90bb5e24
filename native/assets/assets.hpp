#pragma once
// The interface's files, compiled into the executable and stored compressed
// (Brotli; zlib's deflate in the Windows build, which has no Brotli decoder). Requests are resolved
// against this table only: no path can reach the file system.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillet::assets {

struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/_app/immutable/...", ...
  std::string_view mime;
  const std::uint8_t* data;  // compressed stream
  std::size_t compressed_size;
  std::size_t size;  // decompressed
};

std::span<const EmbeddedFile> files();
const EmbeddedFile* find(std::string_view path);

// The content security policy served with every page, including the hash of
// the entry page's inline start-up script.
std::string_view content_security_policy();

// The window icon (PNG bytes).
std::span<const std::uint8_t> window_icon();

// Decompressed content; empty optional if the stream is corrupt.
std::optional<std::string> decompress(const EmbeddedFile& file);

struct Resolved {
  int status;                // 200 or 404
  const EmbeddedFile* file;  // null for 404
};

// Maps a request path (query and fragment ignored) to a file: exact files,
// "/" and the interface's routes ("/calibration", "/settings", "/tables", and paths below
// them or below "/") fall back to the entry page; anything else is 404.
Resolved resolve(std::string_view request_path);

}  // namespace quillet::assets
