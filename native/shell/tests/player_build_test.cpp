// The page host and the instrumentation as a player's build compiles them
// (without the test hooks): the variables that steer a test run are not read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "shell/instrumentation.hpp"
#include "shell/page_host.hpp"

static_assert(!QUILLET_TEST_HOOKS, "this suite is built without the test hooks");

namespace quillet::shell {
namespace {

TEST(PlayerBuild, ReadsNoTestVariable) {
  const auto script = std::filesystem::temp_directory_path() / "quillet-player-build-test.js";
  std::ofstream(script) << "window.hooked = true;";
  ::setenv("QUILLET_START_PATH", "/settings", 1);
  ::setenv("QUILLET_TEST_SCRIPT", script.c_str(), 1);
  ::setenv("QUILLET_BENCH_BRIDGE", "100", 1);
  ::setenv("QUILLET_BENCH_SCRIPT", script.c_str(), 1);
  ::unsetenv("QUILLET_TRACE_STARTUP");

  EXPECT_EQ(page::entry_address("quillet://app"), "quillet://app/");
  EXPECT_FALSE(page::test_script().has_value());
  ShellHooks hooks;
  add_instrumentation(hooks);
  EXPECT_FALSE(hooks.page_event) << "the instrumentation would act on the page";
  EXPECT_FALSE(hooks.shown);
  std::filesystem::remove(script);
}

}  // namespace
}  // namespace quillet::shell
