// The HTTP/2 server session on its own: the limit on a request's header list at its edge, and the
// streams it answers before their requests end.
#include <gtest/gtest.h>

#include "proxy/net/h2_server.hpp"
#include "proxy/net/http1_server.hpp"
#include "tests/unit/proxy_net/raw_h2.hpp"

namespace tessavo::proxy::testing {
namespace {

using net::Http2ServerSession;

// :method GET, :scheme https, :path /, :authority a, then x-pad with a value of this size.
std::size_t pad_size(std::size_t list_size) {
  const std::size_t pseudo = net::http2_field_size(7, 3) + net::http2_field_size(7, 5) +
                             net::http2_field_size(5, 1) + net::http2_field_size(10, 1);
  return list_size - pseudo - net::http2_field_size(5, 0);
}

// The frames a client sends: the preface, empty settings, one GET whose list takes `list_size` bytes.
std::string client_bytes(std::size_t list_size) {
  std::string block = hpack_request("GET", "a", "/", {{"x-pad", std::string(pad_size(list_size), 'p')}});
  std::string bytes = std::string(net::kHttp2Preface) + h2_frame(h2::kSettings, 0, 0, "");
  for (std::size_t at = 0; at < block.size(); at += 16 * 1024) {
    const bool last = at + 16 * 1024 >= block.size();
    bytes += h2_frame(at == 0 ? h2::kHeaders : h2::kContinuation,
                      (last ? h2::kEndHeaders : 0) | (at == 0 ? h2::kEndStream : 0), 1,
                      std::string_view(block).substr(at, 16 * 1024));
  }
  return bytes;
}

// The status the session's output gives stream 1, or empty.
std::string status_of_stream_one(std::string_view out) {
  HpackDecoder decoder;
  for (const auto& frame : split_frames(out)) {
    if (frame.type != h2::kHeaders) continue;
    auto fields = decoder.decode(frame.payload);
    if (fields && frame.stream == 1) return std::string(find_header(*fields, ":status").value_or(""));
  }
  return "";
}

TEST(Http2ServerSession, AHeaderListOfTheLimitIsServedAndOneByteMoreIsAnswered431) {
  struct Case {
    std::size_t list_size;
    bool served;
  };
  for (const Case& c :
       {Case{net::kMaxRequestHeaderBytes, true}, Case{net::kMaxRequestHeaderBytes + 1, false}}) {
    SCOPED_TRACE(c.list_size);
    std::vector<HttpRequest> served;
    Http2ServerSession session(
        [&](std::int32_t, HttpRequest request) { served.push_back(std::move(request)); },
        [](Http2ServerSession::Clock::time_point) {}, std::chrono::seconds(30));
    ASSERT_TRUE(session.start().ok());
    auto received = session.receive(client_bytes(c.list_size));
    ASSERT_TRUE(received.ok()) << received.error();
    std::string out;
    ASSERT_TRUE(session.send(out, 1 << 20).ok());
    ASSERT_EQ(served.size(), c.served ? 1u : 0u);
    if (c.served) {
      ASSERT_EQ(served[0].headers.size(), 1u);
      EXPECT_EQ(served[0].headers[0].second.size(), pad_size(c.list_size));
    } else {
      EXPECT_EQ(status_of_stream_one(out), "431");
    }
  }
}

// A refused header list and a CONNECT are answered at their head; once the answer is out the stream
// is reset with NO_ERROR, which tells the client to stop sending what it still had for it.
TEST(Http2ServerSession, AStreamAnsweredBeforeItsRequestEndedIsResetWithoutErrorAfterTheAnswer) {
  struct Case {
    const char* name;
    std::string block;
    const char* status;
  };
  const Case cases[] = {
      {"header list past the limit", hpack_request("POST", "a", "/") + hpack_repeated_field(50), "431"},
      {"CONNECT", hpack_request("CONNECT", "evil.example:443", ""), "501"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int32_t> served;
    Http2ServerSession session([&](std::int32_t stream_id, HttpRequest) { served.push_back(stream_id); },
                               [](Http2ServerSession::Clock::time_point) {}, std::chrono::seconds(30));
    ASSERT_TRUE(session.start().ok());
    ASSERT_TRUE(session
                    .receive(std::string(net::kHttp2Preface) + h2_frame(h2::kSettings, 0, 0, "") +
                             h2_frame(h2::kHeaders, h2::kEndHeaders, 1, c.block) +
                             h2_frame(h2::kData, 0, 1, "more"))
                    .ok());
    for (auto stream_id : served) session.respond(stream_id, proxy_answer(501, "refused"));
    std::string out;
    ASSERT_TRUE(session.send(out, 1 << 20).ok());

    EXPECT_EQ(status_of_stream_one(out), c.status);
    std::vector<std::string> stream_one;  // what came for stream 1, in order
    for (const auto& frame : split_frames(out)) {
      if (frame.stream != 1) continue;
      if (frame.type == h2::kData && (frame.flags & h2::kEndStream)) stream_one.push_back("end");
      if (frame.type == h2::kRstStream)
        stream_one.push_back(frame.payload == std::string(4, '\0') ? "reset" : "error");
    }
    EXPECT_EQ(stream_one, (std::vector<std::string>{"end", "reset"}));
  }
}

}  // namespace
}  // namespace tessavo::proxy::testing
