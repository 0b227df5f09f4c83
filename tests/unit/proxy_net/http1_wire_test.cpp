// The bytes of HTTP/1.x messages as the proxy writes them, the framing it refuses to read, and how it
// reads persistence from header fields.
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

const Http1Framing kNoFraming{};

TEST(Http1Wire, HeadsKeepFieldOrderAndSpelling) {
  const HeaderList fields = {{"host", "a.example"}, {"X-Two", "2"}, {"x-one", "1"}, {"X-Two", "again"}};
  EXPECT_EQ(http1_request_head("POST", "/p?q=1", 11, fields, kNoFraming),
            "POST /p?q=1 HTTP/1.1\r\nhost: a.example\r\nX-Two: 2\r\nx-one: 1\r\nX-Two: again\r\n\r\n");
  EXPECT_EQ(http1_request_head("GET", "/", 10, {}, kNoFraming), "GET / HTTP/1.0\r\n\r\n");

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
    EXPECT_EQ(http1_response_head(c.status, c.reason, c.version, {{"content-type", "text/plain"}},
                                  c.title_case, kNoFraming),
              c.head);
  }
}

// The peer's framing fields never reach the wire, whatever their spelling; the proxy's own come last.
TEST(Http1Wire, HeadsCarryOnlyTheProxysOwnFraming) {
  const HeaderList fields = {{"transfer-encoding", "chunked,"},
                             {"X-A", "1"},
                             {"Content-Length", "5"},
                             {"TRANSFER-ENCODING", "gzip"}};
  EXPECT_EQ(http1_request_head("POST", "/", 11, fields, {true, std::nullopt, true}),
            "POST / HTTP/1.1\r\nX-A: 1\r\nTransfer-Encoding: chunked\r\n\r\n");
  EXPECT_EQ(http1_response_head(200, "", 11, fields, true, {false, 12, true}),
            "HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 12\r\n\r\n");
  EXPECT_EQ(http1_response_head(204, "", 11, fields, false, kNoFraming),
            "HTTP/1.1 204 No Content\r\nX-A: 1\r\n\r\n");
}

TEST(Http1Wire, PersistenceFromFields) {
  struct Case {
    HeaderList fields;
    bool keep_alive_11, keep_alive_10;
  };
  for (const auto& c : std::vector<Case>{
           {{}, true, false},
           {{{"Connection", "close"}}, false, false},
           {{{"connection", "Upgrade, CLOSE"}}, false, false},
           {{{"connection", ", close ,"}}, false, false},
           {{{"Connection", "keep-alive"}}, true, true},
           {{{"Connection", "keep-alive"}, {"Connection", "close"}}, true, true},
           {{{"Connection", "closed"}}, true, false},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.fields));
    EXPECT_EQ(http1_keep_alive(c.fields, 11), c.keep_alive_11);
    EXPECT_EQ(http1_keep_alive(c.fields, 10), c.keep_alive_10);
  }
}

TEST(Http1Wire, BodiesFollowTheHeadAsTheFramingSays) {
  const std::string head = "HEAD\r\n\r\n";
  const std::string body(300, 'b');
  const std::string empty;
  EXPECT_EQ(joined(Http1Wire(head, body, {false, 300, true})), head + body);
  EXPECT_EQ(joined(Http1Wire(head, body, {true, std::nullopt, true})),
            head + "12c\r\n" + body + "\r\n0\r\n\r\n");
  EXPECT_EQ(joined(Http1Wire(head, empty, {true, std::nullopt, true})), head + "0\r\n\r\n");
  EXPECT_EQ(joined(Http1Wire(head, empty, {false, 0, true})), head);
  // A HEAD request's answer: the head alone, whatever the framing announces.
  EXPECT_EQ(joined(Http1Wire(head, body, {true, std::nullopt, false})), head);
  EXPECT_EQ(joined(Http1Wire(head, body, {false, 300, false})), head);
}

// Which framing the proxy refuses to read: everything two readers could delimit two ways.
TEST(Http1Framing, FaultsInTheFramingFields) {
  struct Case {
    HeaderList fields;
    bool parsed_chunked;
    bool refused;
  };
  for (const auto& c : std::vector<Case>{
           {{}, false, false},
           {{{"Content-Length", "5"}}, false, false},
           {{{"Transfer-Encoding", "chunked"}}, true, false},
           {{{"transfer-encoding", " CHUNKED\t"}}, true, false},
           {{{"Transfer-Encoding", "chunked,"}}, true, false},  // empty elements do not count
           {{{"Transfer-Encoding", ", chunked, "}}, true, false},
           {{{"Transfer-Encoding", ""}, {"Transfer-Encoding", "chunked"}}, true, false},
           {{{"Transfer-Encoding", "gzip, chunked"}}, true, true},
           {{{"Transfer-Encoding", "gzip"}, {"Transfer-Encoding", "chunked"}}, true, true},
           {{{"Transfer-Encoding", "chunked, chunked"}}, true, true},
           {{{"Transfer-Encoding", "chunked;x=1"}}, true, true},
           {{{"Transfer-Encoding", "chunked x"}}, true, true},
           {{{"Transfer-Encoding", "identity"}}, false, true},
           {{{"Transfer-Encoding", ""}}, false, true},
           {{{"Transfer-Encoding", "chunked"}}, false, true},  // the parser took it otherwise
           {{}, true, true},
           {{{"Transfer-Encoding", "chunked"}, {"Content-Length", "5"}}, true, true},
           {{{"Transfer-Encoding", "identity"}, {"Content-Length", "5"}}, false, true},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.fields) + (c.parsed_chunked ? " read chunked" : ""));
    EXPECT_EQ(http1_framing_fault(c.fields, c.parsed_chunked).has_value(), c.refused);
  }
}

TEST(Http1Framing, DeclaredLength) {
  struct Case {
    HeaderList fields;
    std::optional<std::uint64_t> length;
  };
  for (const auto& c : std::vector<Case>{
           {{}, std::nullopt},
           {{{"Content-Length", "1234"}}, 1234},
           {{{"content-length", " 7 , 7"}, {"Content-Length", "7"}}, 7},
           {{{"Content-Length", "7"}, {"Content-Length", "8"}}, std::nullopt},
           {{{"Content-Length", "-1"}}, std::nullopt},
           {{{"Content-Length", "0x10"}}, std::nullopt},
           {{{"Content-Length", "99999999999999999999999"}}, std::nullopt},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.fields));
    EXPECT_EQ(declared_content_length(c.fields), c.length);
  }
}

}  // namespace
}  // namespace tessavo::proxy
