// The stream task against scrcpy-server stand-ins on loopback: what it emits and prints for a stream
// closed at once, data then close, a large stream, a reset, a stop in the middle of a read and a
// stopped task that outlives a new start. The dead port is in scrcpy_commands_test.cpp.
#include "android/scrcpy/stream_reader.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <future>
#include <memory>

#include "android/scrcpy/nal_cutter.hpp"
#include "android/scrcpy/stream_control.hpp"
#include "common/runtime.hpp"
#include "tests/support/loopback_server.hpp"
#include "tests/unit/scrcpy/scrcpy_fixture.hpp"

namespace tessavo::android::scrcpy {
namespace {

using namespace testing;
using tessavo::testing::LoopbackServer;

const Bytes kSps = {0, 0, 0, 1, 0x67, 0x67, 0x67, 0x67, 0x67, 0x67, 0x67, 0x67, 0x67};
const Bytes kPps = {0, 0, 0, 1, 0x68, 0x68, 0x68, 0x68, 0x68};

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> names(const std::vector<Recorded>& events) {
  std::vector<std::string> out;
  for (const Recorded& event : events) out.push_back(event.name);
  return out;
}

Json error_payload(const std::string& message) {
  return Json{{"message", message}};
}
Json frame_payload(const Bytes& bytes, std::uint64_t timestamp) {
  Json data = Json::array();
  for (std::uint8_t byte : bytes) data.push_back(byte);
  return Json{{"data", data}, {"timestamp", timestamp}};
}

class ScrcpyStream : public ::testing::Test {
 protected:
  Result<std::string> start(std::uint16_t port) {
    return start_stream(state_, runtime_.executor(), port, events_, log_->log());
  }
  std::string connecting(std::uint16_t port) {
    return "Connecting to scrcpy server at 127.0.0.1:" + std::to_string(port);
  }
  bool ended() {
    return eventually([&] { return !state_->streaming(); });
  }

  // Waits until the stream task has ended, then runs what was queued on the runtime before this call
  // (one I/O thread: handlers run in order). Counts of events that say "nothing further" come after.
  void drain() {
    ASSERT_TRUE(tasks_let_go(events_)) << "a stream task still holds the sink";
    std::promise<void> done;
    boost::asio::post(runtime_.executor(), [&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(kPatience), std::future_status::ready);
  }

  // First, so that it goes last: the slot's stream holds a strand of the runtime.
  Runtime runtime_{1};
  std::shared_ptr<RecordingLog> log_ = std::make_shared<RecordingLog>();
  std::shared_ptr<RecordingSink> events_ = std::make_shared<RecordingSink>();
  std::shared_ptr<ScrcpyState> state_ = std::make_shared<ScrcpyState>();
};

TEST_F(ScrcpyStream, ClosedAtOnce) {
  LoopbackServer server([](int) {});
  ASSERT_EQ(start(server.port()).value(), "Stream started");
  ASSERT_TRUE(log_->wait_for_out("Stream stopped, total bytes: 0"));
  ASSERT_TRUE(ended());
  drain();

  auto events = events_->events();
  ASSERT_EQ(names(events),
            (std::vector<std::string>{"scrcpy-device-info", "scrcpy-error", "scrcpy-stopped"}));
  EXPECT_EQ(events[0].payload, (Json{{"device_name", "Android Device"}}));
  EXPECT_EQ(events[1].payload, error_payload("Connection closed immediately. Check server parameters: use "
                                             "send_device_meta=false send_frame_meta=false"));
  EXPECT_TRUE(events[2].payload.is_null());
  EXPECT_EQ(log_->out(), (std::vector<std::string>{connecting(server.port()), "Connected to scrcpy server",
                                                   "Stream ended (connection closed) after 0 bytes",
                                                   "Stream stopped, total bytes: 0"}));
  EXPECT_TRUE(log_->err().empty());

  // A stop after the task ended by itself finds nothing to cancel (the sanitizer build watches the
  // ended task's socket is not touched).
  EXPECT_EQ(stop_stream(*state_), "Stream stopped");
  drain();
  EXPECT_EQ(events_->events().size(), 3u);
}

TEST_F(ScrcpyStream, DataThenCloseGivesUnitsErrorFinalFrameAndStop) {
  LoopbackServer server([](int fd) { send_all(fd, kSps + kPps); });
  ASSERT_TRUE(start(server.port()).ok());
  ASSERT_TRUE(log_->wait_for_out("Stream stopped, total bytes: 22"));
  ASSERT_TRUE(ended());
  drain();

  auto events = events_->events();
  ASSERT_EQ(names(events), (std::vector<std::string>{"scrcpy-device-info", "scrcpy-frame", "scrcpy-error",
                                                     "scrcpy-frame", "scrcpy-stopped"}));
  EXPECT_EQ(events[1].payload, frame_payload(kSps, 0));
  EXPECT_EQ(events[2].payload, error_payload("Connection closed after 22 bytes. Server may have stopped."));
  EXPECT_EQ(events[3].payload, frame_payload(kPps, 1));
  EXPECT_EQ(log_->out(),
            (std::vector<std::string>{connecting(server.port()), "Connected to scrcpy server",
                                      "Read 22 bytes (total: 22)", "Sending NAL unit: 13 bytes",
                                      "Stream ended (connection closed) after 22 bytes",
                                      "Sending final 9 bytes", "Stream stopped, total bytes: 22"}));
}

TEST_F(ScrcpyStream, LargeStreamKeepsEveryByteAndNumbersFramesWithoutGaps) {
  // A unit, then more than the flush limit without a start code: the unit, one overflow flush and
  // the final frame, however the bytes are split into reads.
  Bytes head = kSps;
  Bytes tail = Bytes{0, 0, 0, 1} + Bytes(600000, 0x77);
  LoopbackServer server([&](int fd) { send_all(fd, head + tail); });
  ASSERT_TRUE(start(server.port()).ok());
  ASSERT_TRUE(events_->wait_for("scrcpy-stopped"));

  std::vector<Bytes> frames;
  std::vector<std::uint64_t> timestamps;
  for (const Recorded& event : events_->events()) {
    if (event.name != "scrcpy-frame") continue;
    frames.push_back(frame_bytes(event.payload));
    timestamps.push_back(event.payload.at("timestamp").get<std::uint64_t>());
  }
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(timestamps, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(frames[0], head);
  EXPECT_GT(frames[1].size(), kPendingFlushLimit);
  EXPECT_LE(frames[1].size(), kPendingFlushLimit + kReadBufferSize);
  EXPECT_EQ(frames[1] + frames[2], tail);
  EXPECT_TRUE(
      log_->wait_for_out("Stream stopped, total bytes: " + std::to_string(head.size() + tail.size())));
}

TEST_F(ScrcpyStream, ResetIsAReadError) {
  LoopbackServer server([](int fd) { reset(fd); });
  ASSERT_TRUE(start(server.port()).ok());
  ASSERT_TRUE(events_->wait_for("scrcpy-stopped"));
  ASSERT_TRUE(ended());
  drain();

  auto events = events_->events();
  ASSERT_EQ(names(events),
            (std::vector<std::string>{"scrcpy-device-info", "scrcpy-error", "scrcpy-stopped"}));
  const std::string message = "Read error: Connection reset by peer (os error 104)";
  EXPECT_EQ(events[1].payload, error_payload(message));
  EXPECT_EQ(log_->err(), std::vector<std::string>{message});
}

TEST_F(ScrcpyStream, StopDuringAReadEndsTheTaskSilently) {
  std::atomic<bool> closed{false};
  LoopbackServer server([&](int fd) {
    send_all(fd, kSps + kPps + kSps);
    hold_until_closed(fd, closed);
  });
  ASSERT_TRUE(start(server.port()).ok());
  ASSERT_TRUE(events_->wait_for("scrcpy-frame", 2));  // both units are out, the task reads on

  EXPECT_EQ(stop_stream(*state_), "Stream stopped");
  const auto before = events_->events().size();
  ASSERT_TRUE(eventually([&] { return closed.load(); }));  // the task let go of its connection
  drain();

  EXPECT_EQ(events_->events().size(), before);
  EXPECT_EQ(names(events_->events()),
            (std::vector<std::string>{"scrcpy-device-info", "scrcpy-frame", "scrcpy-frame"}));
  EXPECT_FALSE(state_->streaming());
  for (const std::string& line : log_->out()) EXPECT_EQ(line.find("Stream stopped"), std::string::npos);
}

TEST_F(ScrcpyStream, StoppedTaskLeavesTheNextStreamsFlagAlone) {
  std::atomic<bool> first_closed{false};
  std::atomic<bool> second_closed{false};
  LoopbackServer first([&](int fd) { hold_until_closed(fd, first_closed); });
  LoopbackServer second([&](int fd) { hold_until_closed(fd, second_closed); });

  ASSERT_TRUE(start(first.port()).ok());
  ASSERT_TRUE(events_->wait_for("scrcpy-device-info"));
  stop_stream(*state_);
  ASSERT_EQ(start(second.port()).value(), "Stream started");
  ASSERT_TRUE(eventually([&] { return first_closed.load(); }));  // the first task is over
  ASSERT_TRUE(eventually([&] { return second.accepted() == 1; }));

  EXPECT_TRUE(state_->streaming());
  stop_stream(*state_);
  ASSERT_TRUE(eventually([&] { return second_closed.load(); }));
  EXPECT_FALSE(state_->streaming());
}

}  // namespace
}  // namespace tessavo::android::scrcpy
