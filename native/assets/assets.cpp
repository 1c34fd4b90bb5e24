/*
 * Looks up the interface's embedded files and unpacks them. The table, policy text and icon are
 * defined elsewhere and are read here through extern declarations. A request goes through resolve,
 * which searches the table and falls back to the entry page for known routes; the caller gets a
 * record whose data is still compressed, and decompress turns it into content.
 */
#include "assets/assets.hpp"

#ifdef QUILLET_ASSETS_DEFLATE
#include <zlib.h>
#else
#include <brotli/decode.h>
#endif

#include <array>

namespace quillet::assets {

namespace generated {
// The array bound is unknown here, so the count has to come along as a separate symbol.
extern const EmbeddedFile kFiles[];
extern const std::size_t kFileCount;
extern const char kContentSecurityPolicy[];
extern const std::uint8_t kWindowIcon[];
extern const std::size_t kWindowIconSize;
}  // namespace generated

std::span<const EmbeddedFile> files() { return {generated::kFiles, generated::kFileCount}; }

// The pointer refers to the static table, so it stays valid for the whole run and must not be
// freed.
const EmbeddedFile* find(std::string_view path) {
  for (const auto& file : files()) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

std::string_view content_security_policy() { return generated::kContentSecurityPolicy; }

std::span<const std::uint8_t> window_icon() {
  return {generated::kWindowIcon, generated::kWindowIconSize};
}

std::optional<std::string> decompress(const EmbeddedFile& file) {
  std::string out(file.size, '\0');
#ifdef QUILLET_ASSETS_DEFLATE
  // Passes the buffer's capacity in and receives the number of bytes written.
  uLongf decoded = static_cast<uLongf>(out.size());
  const int result = uncompress(reinterpret_cast<Bytef*>(out.data()), &decoded, file.data,
                                static_cast<uLong>(file.compressed_size));
  // A stream can decode without error and still be shorter than the recorded size, so both are
  // checked.
  if (result != Z_OK || decoded != file.size) return std::nullopt;
  return out;
#else
  std::size_t decoded = out.size();
  const auto result = BrotliDecoderDecompress(file.compressed_size, file.data, &decoded,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) return std::nullopt;
  return out;
#endif
}

namespace {

bool is_route(std::string_view path) {
  constexpr std::array<std::string_view, 3> kRoutes = {"/calibration", "/settings", "/tables"};
  if (path == "/" || path.empty()) return true;
  for (const auto route : kRoutes) {
    if (path == route) return true;
    // The slash test accepts "/settings/x" but not "/settingsx". The length test comes first and
    // keeps the index within the path.
    if (path.size() > route.size() && path.substr(0, route.size()) == route &&
        path[route.size()] == '/') {
      return true;
    }
  }
  return false;
}

}  // namespace

Resolved resolve(std::string_view request_path) {
  std::string_view path = request_path;
  // Cut before any lookup, because table paths carry no query: "/tables?a=1" is looked up as
  // "/tables".
  if (const auto cut = path.find_first_of("?#"); cut != std::string_view::npos)
    path = path.substr(0, cut);
  if (path.empty()) path = "/";
  if (const auto* file = find(path)) return {200, file};
  // A directory-style request for the interface's own files is never a route.
  if (path.starts_with("/_app/")) return {404, nullptr};
  if (is_route(path)) {
    // Without an entry page in the table, a route falls through to 404, so status 200 always comes
    // with a file.
    if (const auto* entry = find("/index.html")) return {200, entry};
  }
  return {404, nullptr};
}

}  // namespace quillet::assets
