#include <gtest/gtest.h>

#include <cmath>

#include "proxy/entry.hpp"

namespace tessavo::proxy {
namespace {

using std::chrono::system_clock;

system_clock::time_point at_nanos(std::int64_t nanos) {
  return system_clock::time_point(
      std::chrono::duration_cast<system_clock::duration>(std::chrono::nanoseconds(nanos)));
}

TEST(StartedDateTime, UtcWithTruncatedMilliseconds) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      // 2024-02-29 23:59:59.9999 UTC: milliseconds are cut, not rounded into the next day.
      {1709251199'999900000LL, "2024-02-29T23:59:59.999Z"},
      {951782400'000000000LL, "2000-02-29T00:00:00.000Z"},
      {4102444800'001000000LL, "2100-01-01T00:00:00.001Z"},
      {1'000000LL, "1970-01-01T00:00:00.001Z"},
      // Before 1970 the day and the millisecond are floored, not truncated towards zero.
      {-1'000000LL, "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& [nanos, text] : cases) EXPECT_EQ(format_started_date_time(at_nanos(nanos)), text) << nanos;
}

TEST(SplitQueryPairs, RawPiecesKeptAsWritten) {
  struct Case {
    const char* url;
    std::vector<QueryParam> pairs;
  };
  const Case cases[] = {
      {"https://h/p", {}},
      {"https://h/p?", {{"", ""}}},
      {"https://h/p?a=1&&b=%20", {{"a", "1"}, {"", ""}, {"b", "%20"}}},
      {"https://h/p?x=1#f", {{"x", "1#f"}}},
      {"https://h/p?q=a+b&k", {{"q", "a+b"}, {"k", ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_query_pairs(c.url), c.pairs) << c.url;
}

TEST(NewCaptureEntry, FreshEntrySerialisesInTheArchiveShape) {
  const Entry entry = new_capture_entry_at("GET", "https://h/p?a=1", at_nanos(0), at_nanos(1234567800));
  EXPECT_EQ(entry_json_text(entry),
            R"({"startedDateTime":"1970-01-01T00:00:00.000Z",)"
            R"("request":{"method":"GET","url":"https://h/p?a=1","headers":[],)"
            R"("queryString":[{"name":"a","value":"1"}],"headersSize":-1,"bodySize":0},)"
            R"("response":{"status":0,"statusText":"","headers":[],"content":{"size":0,"mimeType":""},)"
            R"("headersSize":-1,"bodySize":0},"_id":"1234567800"})");
}

TEST(NewCaptureEntry, StampsTheCurrentTime) {
  const auto before = system_clock::now();
  const Entry entry = new_capture_entry("POST", "https://h/");
  const auto after = system_clock::now();
  const auto id = std::stoll(entry.id);
  EXPECT_GE(id, std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch()).count());
  EXPECT_LE(id, std::chrono::duration_cast<std::chrono::nanoseconds>(after.time_since_epoch()).count());
  EXPECT_EQ(entry.started_date_time.size(), 24u);
  EXPECT_EQ(entry.started_date_time.back(), 'Z');
  EXPECT_EQ(entry.request.method, "POST");
}

TEST(EntryJson, OptionalMembersInOrder) {
  Entry entry = new_capture_entry_at("POST", "https://h/", at_nanos(0), at_nanos(1));
  entry.request.headers = {{"content-type", "text/plain"}};
  entry.request.post_data = PostData{"text/plain", std::nullopt, "gzip", 12, "form", "not decoded: why"};
  entry.request.body_size = 7;
  entry.response.content.text = "hi \"there\"\n";
  entry.detection = DetectionInfo{"firebase", "batch", "firebase_analytics_request", 1.0};
  entry.payload_json = R"({"k":1})";
  const Json json = to_json(entry);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"startedDateTime", "request", "response", "_id", "_detection",
                                            "_payload"}));
  EXPECT_EQ(
      dump_json(json["request"]),
      R"({"method":"POST","url":"https://h/","headers":[{"name":"content-type","value":"text/plain"}],)"
      R"("queryString":[],"postData":{"mimeType":"text/plain","text":null,"_encoding":"gzip",)"
      R"("_decodedSize":12,"_format":"form","comment":"not decoded: why"},"headersSize":-1,"bodySize":7})");
  EXPECT_EQ(dump_json(json["response"]["content"]), R"({"size":0,"mimeType":"","text":"hi \"there\"\n"})");
  EXPECT_EQ(
      dump_json(json["_detection"]),
      R"({"vendor":"firebase","hitType":"batch","proto":"firebase_analytics_request","proto_coverage":1.0})");
  EXPECT_EQ(dump_json(json["_payload"]), R"({"k":1})");
}

TEST(DetectionJson, AbsentMembersLeftOutAndNonFiniteCoverageNull) {
  const std::pair<DetectionInfo, const char*> cases[] = {
      {DetectionInfo{}, "{}"},
      {DetectionInfo{"firebase", std::nullopt, std::nullopt, std::nullopt}, R"({"vendor":"firebase"})"},
      {DetectionInfo{std::nullopt, std::nullopt, std::nullopt, std::nan("")}, R"({"proto_coverage":null})"},
      {DetectionInfo{std::nullopt, std::nullopt, std::nullopt, 0.25}, R"({"proto_coverage":0.25})"},
  };
  for (const auto& [detection, text] : cases) EXPECT_EQ(dump_json(to_json(detection)), text);
}

TEST(EntryJson, InvalidUtf8InTextsStillSerialises) {
  Entry entry = new_capture_entry_at("GET", "https://h/\xff", at_nanos(0), at_nanos(1));
  const std::string text = entry_json_text(entry);
  EXPECT_NE(text.find("https://h/\xEF\xBF\xBD"), std::string::npos) << text;
}

// The text written straight from an entry is the text of its JSON tree, byte for byte.
TEST(EntryJson, TextIsTheTreesText) {
  using namespace std::string_literals;
  const std::string awkward[] = {
      "",
      "plain ascii / with slash",
      std::string("quote \" backslash \\ controls \b\f\n\r\t \x01\x1f\x7f nul \0 end"s),
      "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80",
      "bad \xff byte, cut \xe2\x80",
      "overlong \xc0\xaf and lone continuation \x80",
  };
  const std::optional<DetectionInfo> detections[] = {
      std::nullopt,
      DetectionInfo{},
      DetectionInfo{"firebase", "batch", "proto", 0.1},
      DetectionInfo{std::nullopt, "hit", std::nullopt, std::nan("")},
  };
  int variant = 0;
  for (const auto& text : awkward) {
    for (const auto& detection : detections) {
      SCOPED_TRACE(::testing::PrintToString(text) + " variant " + std::to_string(variant));
      Entry entry = new_capture_entry_at("GET", "https://h/p?" + text + "&b", at_nanos(0), at_nanos(7));
      entry.request.headers = {{text, text}, {"x-two", "2"}};
      entry.request.body_size = -3;
      if (variant % 2 == 0)
        entry.request.post_data = PostData{text, text, std::nullopt, std::nullopt, text, text};
      if (variant % 3 == 0) {
        entry.request.post_data =
            PostData{"m", std::nullopt, "gzip", 18446744073709551615u, std::nullopt, std::nullopt};
      }
      entry.response.status = 65535;
      entry.response.status_text = text;
      entry.response.headers = {{"content-type", text}};
      entry.response.content = Content{-1, text, std::nullopt, std::nullopt};
      if (variant % 2 == 1) entry.response.content.text = text;
      if (variant % 4 == 1) entry.response.content.comment = text;
      entry.detection = detection;
      if (variant % 5 == 0) {
        entry.payload_json = dump_json(Json{{"k", text}, {"list", Json::array({1, 2.5, nullptr})}});
      }
      EXPECT_EQ(entry_json_text(entry), dump_json(to_json(entry)));
      ++variant;
    }
  }
}

}  // namespace
}  // namespace tessavo::proxy
