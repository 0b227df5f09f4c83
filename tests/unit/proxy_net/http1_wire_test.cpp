// The bytes of HTTP/1.x messages as the proxy writes them, and how it reads framing and persistence
// from header fields.
#include "proxy/http1_wire.hpp"

#include <gtest/gtest.h>

namespace tessavo::proxy {
namespace {

std::string joined(const Http1Wire& wire) {
  std::string out;
  for (const auto& buffer : wire.buffers())
    out.append(static_cast<const char*>(buffer.data()), buffer.size());
  return out;
}

TEST(Http1Wire, HeadsKeepFieldOrderAndSpelling) {
  const HeaderList fields = {{"host", "a.example"}, {"X-Two", "2"}, {"x-one", "1"}, {"X-Two", "again"}};
  EXPECT_EQ(http1_request_head("POST", "/p?q=1", 11, fields),
            "POST /p?q=1 HTTP/1.1\r\nhost: a.example\r\nX-Two: 2\r\nx-one: 1\r\nX-Two: again\r\n\r\n");
  EXPECT_EQ(http1_request_head("GET", "/", 10, {}), "GET / HTTP/1.0\r\n\r\n");

  struct Case {
    unsigned status;
    std::string reason;
    unsigned version;
    bool title_case;
    std::string head;
  };
  for (const auto& c : std::vector<Case>{
           {200, "", 11, false, "HTTP/1.1 200 OK\r\ncontent-type: text/plain\r\n\r\n"},
           {404, "Gone Fishing", 10, false, "HTTP/1.0 404 Gone Fishing\r\ncontent-type: text/plain\r\n\r\n"},
           {204, "", 11, true, "HTTP/1.1 204 No Content\r\nContent-Type: text/plain\r\n\r\n"},
           {299, "", 11, false, "HTTP/1.1 299 <unknown-status>\r\ncontent-type: text/plain\r\n\r\n"},
       }) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(
        http1_response_head(c.status, c.reason, c.version, {{"content-type", "text/plain"}}, c.title_case),
        c.head);
  }
}

TEST(Http1Wire, FramingAndPersistenceFromFields) {
  struct Case {
    HeaderList fields;
    bool chunked, keep_alive_11, keep_alive_10;
  };
  for (const auto& c : std::vector<Case>{
           {{}, false, true, false},
           {{{"Transfer-Encoding", "chunked"}}, true, true, false},
           {{{"transfer-encoding", "gzip, Chunked"}}, true, true, false},
           {{{"Transfer-Encoding", "chunked, gzip"}}, false, true, false},
           {{{"Transfer-Encoding", "gzip"}, {"Transfer-Encoding", "chunked"}}, true, true, false},
           {{{"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "gzip"}}, false, true, false},
           {{{"Connection", "close"}}, false, false, false},
           {{{"connection", "Upgrade, CLOSE"}}, false, false, false},
           {{{"Connection", "keep-alive"}}, false, true, true},
           {{{"Connection", "keep-alive"}, {"Connection", "close"}}, false, true, true},
           {{{"Connection", "closed"}}, false, true, false},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.fields));
    EXPECT_EQ(http1_chunked(c.fields), c.chunked);
    EXPECT_EQ(http1_keep_alive(c.fields, 11), c.keep_alive_11);
    EXPECT_EQ(http1_keep_alive(c.fields, 10), c.keep_alive_10);
  }
}

TEST(Http1Wire, BodiesFollowTheHeadPlainOrAsOneChunk) {
  const std::string head = "HEAD\r\n\r\n";
  const std::string body(300, 'b');
  const std::string empty;
  EXPECT_EQ(joined(Http1Wire(head, body, false, false)), head + body);
  EXPECT_EQ(joined(Http1Wire(head, body, true, false)), head + "12c\r\n" + body + "\r\n0\r\n\r\n");
  EXPECT_EQ(joined(Http1Wire(head, empty, true, false)), head + "0\r\n\r\n");
  EXPECT_EQ(joined(Http1Wire(head, empty, false, false)), head);
  // A HEAD request's answer: the head alone, whatever the fields say.
  EXPECT_EQ(joined(Http1Wire(head, body, true, true)), head);
  EXPECT_EQ(joined(Http1Wire(head, body, false, true)), head);
}

}  // namespace
}  // namespace tessavo::proxy
