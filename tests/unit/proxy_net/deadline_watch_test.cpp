// The movable deadline of upstream connections, on a real io_context with short real times.
#include "proxy/deadline_watch.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

namespace tessavo::proxy {
namespace {

using namespace std::chrono_literals;
using Clock = DeadlineWatch::Clock;

struct Watched {
  boost::asio::io_context io;
  std::vector<Clock::duration> expiries;  // when on_expiry ran, after `start`
  Clock::time_point start = Clock::now();
  std::shared_ptr<DeadlineWatch> watch =
      DeadlineWatch::create(io.get_executor(), [this] { expiries.push_back(Clock::now() - start); });

  // Runs the loop for `span` (bounded: the io_context has nothing else to do).
  void run_for(Clock::duration span) {
    io.restart();
    io.run_for(span);
  }
};

TEST(DeadlineWatch, ExpiresOnceWhenADeadlinePassesWhileSet) {
  Watched w;
  w.watch->set(w.start + 50ms);
  w.run_for(300ms);
  ASSERT_EQ(w.expiries.size(), 1u);
  EXPECT_GE(w.expiries[0], 50ms);
  EXPECT_TRUE(w.watch->expired());
  w.watch->set(Clock::now() + 1h);
  EXPECT_FALSE(w.watch->expired()) << "a new deadline starts afresh";
  w.watch->stop();
}

TEST(DeadlineWatch, MovesLaterOrEarlierAndClears) {
  {
    SCOPED_TRACE("moved later before it passed: expires at the later time only");
    Watched w;
    w.watch->set(w.start + 40ms);
    w.run_for(20ms);
    w.watch->set(w.start + 150ms);
    w.run_for(80ms);
    EXPECT_TRUE(w.expiries.empty());
    w.run_for(300ms);
    ASSERT_EQ(w.expiries.size(), 1u);
    EXPECT_GE(w.expiries[0], 150ms);
  }
  {
    SCOPED_TRACE("moved earlier: the wait is brought forward");
    Watched w;
    w.watch->set(w.start + 1h);
    w.watch->set(w.start + 40ms);
    w.run_for(300ms);
    ASSERT_EQ(w.expiries.size(), 1u);
    EXPECT_LT(w.expiries[0], 1h);
  }
  {
    SCOPED_TRACE("cleared before it passed, then set again");
    Watched w;
    w.watch->set(w.start + 40ms);
    w.watch->clear();
    w.run_for(150ms);
    EXPECT_TRUE(w.expiries.empty());
    EXPECT_FALSE(w.watch->expired());
    w.watch->set(Clock::now() + 30ms);
    w.run_for(300ms);
    EXPECT_EQ(w.expiries.size(), 1u);
  }
}

TEST(DeadlineWatch, StoppedNeverCallsBackAndLetsTheLoopEnd) {
  Watched w;
  w.watch->set(w.start + 30ms);
  w.watch->stop();
  w.io.restart();
  w.io.run();  // returns: no wait is left pending
  EXPECT_TRUE(w.expiries.empty());
  w.watch->set(Clock::now());
  w.run_for(100ms);
  EXPECT_TRUE(w.expiries.empty()) << "a stopped watch stays stopped";
}

}  // namespace
}  // namespace tessavo::proxy
