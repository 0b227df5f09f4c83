// The end of a task clears the streaming flag only while the slot still holds that task.
#include "android/scrcpy/scrcpy_state.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

namespace tessavo::android::scrcpy {
namespace {

class ScrcpySlot : public ::testing::Test {
 protected:
  std::shared_ptr<StreamStop> new_stream() { return std::make_shared<StreamStop>(io_.get_executor()); }

  boost::asio::io_context io_;
  ScrcpyState state_;
};

TEST_F(ScrcpySlot, AStaleTaskDoesNotClearTheNewStreamsFlag) {
  auto stale = new_stream();
  auto current = new_stream();
  ASSERT_TRUE(state_.try_begin());
  state_.hold(stale);
  state_.stop();
  ASSERT_TRUE(state_.try_begin());
  state_.hold(current);

  state_.finished(*stale);
  EXPECT_TRUE(state_.streaming());
  state_.finished(*current);
  EXPECT_FALSE(state_.streaming());
}

TEST_F(ScrcpySlot, AStreamThatEndedByItselfIsReplacedUnstopped) {
  auto ended = new_stream();
  ASSERT_TRUE(state_.try_begin());
  state_.hold(ended);
  state_.finished(*ended);
  ASSERT_TRUE(state_.try_begin());
  state_.hold(new_stream());
  EXPECT_FALSE(ended->requested());
}

}  // namespace
}  // namespace tessavo::android::scrcpy
