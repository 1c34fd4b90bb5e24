#include "common/status.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace quillet {
namespace {

// A text value is a value, never a reason, even when the two read the same.
TEST(Result, ATextValueIsNotTakenForAReason) {
  const Result<std::string> value(std::string("no page"));
  const auto failed = Result<std::string>::failure("no page");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value.value(), "no page");
  EXPECT_TRUE(value.status().ok());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no page");
  EXPECT_EQ(failed.status().error(), "no page");
}

// A value that can only move (an opened recogniser) is handed over whole.
TEST(Result, AMoveOnlyValueIsTakenOut) {
  Result<std::unique_ptr<int>> opened(std::make_unique<int>(25));
  ASSERT_TRUE(opened.ok());
  const std::unique_ptr<int> taken = std::move(opened.value());
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 25);

  const auto refused = Result<std::unique_ptr<int>>::failure("this build has no recogniser");
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "this build has no recogniser");
}

}  // namespace
}  // namespace quillet
