// What both window shells serve and send: built and run on Linux and, cross-
// built, under Wine.
#include "shell/page_host.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "assets/assets.hpp"

namespace quillet::shell::page {
namespace {

// A page route without a file extension still gets the HTML document, and its query plays no part
// in the lookup.
TEST(PageHost, AssetsAreServedWithThePolicyAndTheirTypeAndUnknownPathsAre404) {
  const auto entry = serve_asset("/settings?x=1");
  ASSERT_EQ(entry.status, 200);
  EXPECT_EQ(entry.media_type, "text/html");
  EXPECT_NE(entry.body.find("<html"), std::string::npos);
  // An assertion that ends the test here, since the lines below index the headers.
  ASSERT_EQ(entry.headers.size(), 3u);
  EXPECT_EQ(entry.headers[0],
            std::make_pair(std::string("Content-Type"), std::string("text/html; charset=utf-8")));
  EXPECT_EQ(entry.headers[1].first, "Content-Security-Policy");
  // Compared with the function that supplies the policy, so a change of its text needs no edit
  // here.
  EXPECT_EQ(entry.headers[1].second, assets::content_security_policy());
  EXPECT_EQ(entry.headers[2],
            std::make_pair(std::string("X-Content-Type-Options"), std::string("nosniff")));
  // An unknown path gets 404 rather than the HTML document that a known route gets, and so does
  // one that climbs out of the root.
  for (const char* path : {"/nope", "/_app/missing.js", "/../etc/passwd"}) {
    const auto missing = serve_asset(path);
    EXPECT_EQ(missing.status, 404) << path;
    EXPECT_TRUE(missing.body.empty() && missing.headers.empty()) << path;
  }
}

TEST(PageHost, EventScriptQuotesNameAndPayloadAsJson) {
  EXPECT_EQ(event_script("calibration-key", Json{{"key", "a\"</script>"}}),
            "window.__quilletEvent && window.__quilletEvent(\"calibration-key\","
            "{\"key\":\"a\\\"</script>\"});");
  // The name would end a single-quoted literal and start a call of its own; as a JSON string it
  // stays one argument. A null payload is sent as the word null.
  EXPECT_EQ(event_script("x');alert(1);//", nullptr),
            "window.__quilletEvent && window.__quilletEvent(\"x');alert(1);//\",null);");
}

TEST(PageHost, OwnAddressesAndTheirPaths) {
  constexpr std::string_view origin = "https://app.quillet.example";
  struct Case {
    std::string_view address;
    bool own;
    std::string_view path;
  };
  // The look-alike hosts begin with the full origin, so a plain prefix test would accept them: the
  // origin must be followed by a slash or by nothing. A foreign address comes back whole from
  // page_path.
  for (const auto& c : std::initializer_list<Case>{
           {"https://app.quillet.example", true, "/"},
           {"https://app.quillet.example/", true, "/"},
           {"https://app.quillet.example/settings?tab=2#x", true, "/settings"},
           {"https://app.quillet.example.evil.test/", false,
            "https://app.quillet.example.evil.test/"},
           {"https://app.quillet.examplex", false, "https://app.quillet.examplex"},
           {"http://app.quillet.example/", false, "http://app.quillet.example/"},
       }) {
    EXPECT_EQ(is_own_address(c.address, origin), c.own) << c.address;
    EXPECT_EQ(page_path(c.address, origin), c.path) << c.address;
  }
}

// Backslashes separate folders on every platform, so a Windows path is cut to its last part under
// Linux too. Names that are empty, dots alone or only control characters fall back to the fixed
// name.
TEST(PageHost, DownloadNamesStayInTheirFolderAndNeverReplaceAFile) {
  EXPECT_EQ(safe_download_name("../../x/évé.csv"), "évé.csv");
  EXPECT_EQ(safe_download_name("C:\\Users\\a\\b.csv"), "b.csv");
  EXPECT_EQ(safe_download_name("a\nb\x7f.csv"), "ab.csv");
  for (const char* bad : {"", ".", "..", "dir/", "\x01"})
    EXPECT_EQ(safe_download_name(bad), "quillet_export.csv") << bad;

  const auto folder = std::filesystem::path(testing::TempDir()) / "page_host_downloads";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  EXPECT_EQ(unique_download_path(folder, "h.csv"), folder / "h.csv");
  std::ofstream(folder / "h.csv") << "1";
  std::ofstream(folder / "h (2).csv") << "2";
  // Both h.csv and h (2).csv are taken, so the count goes on to 3.
  EXPECT_EQ(unique_download_path(folder, "h.csv"), folder / "h (3).csv");
  // The leading dot does not start an extension, so the number goes at the end and not before the
  // dot.
  std::ofstream(folder / ".profile") << "3";
  EXPECT_EQ(unique_download_path(folder, ".profile"), folder / ".profile (2)");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quillet::shell::page
