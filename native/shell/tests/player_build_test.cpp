// The page host and the instrumentation as a player's build compiles them
// (without the test hooks): the variables that steer a test run are not read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/instrumentation.hpp"
#include "shell/page_host.hpp"

static_assert(!QUILLET_TEST_HOOKS, "this suite is built without the test hooks");

namespace quillet::shell {
namespace {

void set_variable(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

void unset_variable(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

TEST(PlayerBuild, ReadsNoTestVariable) {
  const auto script = std::filesystem::temp_directory_path() / "quillet-player-build-test.js";
  std::ofstream(script) << "window.hooked = true;";
  set_variable("QUILLET_START_PATH", "/settings");
  set_variable("QUILLET_TEST_SCRIPT", script.string());
  set_variable("QUILLET_BENCH_BRIDGE", "100");
  set_variable("QUILLET_BENCH_SCRIPT", script.string());
  unset_variable("QUILLET_TRACE_STARTUP");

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
