#include "assets/assets.hpp"

#include <gtest/gtest.h>

namespace quillet::assets {
namespace {

TEST(Assets, EveryFileDecompressesToItsRecordedSize) {
  ASSERT_FALSE(files().empty());
  for (const auto& file : files()) {
    const auto body = decompress(file);
    ASSERT_TRUE(body.has_value()) << file.path;
    EXPECT_EQ(body->size(), file.size) << file.path;
  }
  EXPECT_FALSE(window_icon().empty());
}

TEST(Assets, RoutesFallBackToTheEntryPageAndOtherPathsAre404) {
  const auto* entry = find("/index.html");
  ASSERT_NE(entry, nullptr);
  for (const char* path : {"/", "", "/?x=1", "/calibration", "/settings", "/settings/", "/tables",
                           "/calibration/step#2"}) {
    const auto r = resolve(path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.file, entry) << path;
  }
  for (const char* path : {"/nope", "/_app/missing.js", "/../etc/passwd", "/calibrationx",
                           "//etc/passwd", "/settings/../../etc/passwd/x.js", "/index.html/.."}) {
    const auto r = resolve(path);
    if (std::string_view(path).starts_with("/settings/")) {
      // Below a route: still the entry page, never a file outside the table.
      EXPECT_EQ(r.file, entry) << path;
    } else {
      EXPECT_EQ(r.status, 404) << path;
      EXPECT_EQ(r.file, nullptr) << path;
    }
  }
}

TEST(Assets, PolicyRunsOnlyTheExecutablesScriptsAndNoFrames) {
  const std::string csp(content_security_policy());
  // The start-up script by hash; no remote host and no 'unsafe-inline'.
  EXPECT_EQ(csp.rfind("default-src 'self'; script-src 'self' 'sha256-", 0), 0u) << csp;
  const std::string scripts = csp.substr(0, csp.find(';', csp.find("script-src")));
  EXPECT_EQ(scripts.find("unsafe-inline"), std::string::npos) << csp;
  EXPECT_EQ(scripts.find("https:"), std::string::npos) << csp;
  for (const char* directive : {"frame-src 'none'", "object-src 'none'", "base-uri 'none'",
                                "form-action 'none'", "frame-ancestors 'none'"}) {
    EXPECT_NE(csp.find(directive), std::string::npos) << directive;
  }
  // Images from the app itself and inline data only: the deployment names no
  // image host.
  EXPECT_NE(csp.find("; img-src 'self' data:;"), std::string::npos) << csp;
}

}  // namespace
}  // namespace quillet::assets
