#include <gtest/gtest.h>

#include "src/shell/ipc/ipc_request.hpp"

namespace tessavo::shell {
namespace {

constexpr std::string_view kOrigin = "tessavo://localhost";

TEST(IpcRequest, ReadsKeyAndArguments) {
  auto read =
      read_ipc_request("ipc://localhost/plugin%3Astore%7Cload", "POST", kOrigin, R"({"path":"a.json"})");
  ASSERT_TRUE(std::holds_alternative<IpcCall>(read));
  EXPECT_EQ(std::get<IpcCall>(read).key, "plugin:store|load");
  EXPECT_EQ(std::get<IpcCall>(read).args, Json({{"path", "a.json"}}));

  auto empty = read_ipc_request("ipc://localhost/get_debug_mode", "POST", kOrigin, "");
  ASSERT_TRUE(std::holds_alternative<IpcCall>(empty));
  EXPECT_EQ(std::get<IpcCall>(empty).args, Json::object());
}

TEST(IpcRequest, RefusalsCarryStatusAndCause) {
  struct Case {
    std::string uri;
    std::string method;
    std::optional<std::string> origin;
    std::string body;
    int status;
    std::string text;  // part of the answer
  };
  const std::string deep(5000, '[');
  const std::vector<Case> cases = {
      {"ipc://localhost/get_debug_mode", "POST", std::nullopt, "{}", 403, "origin none"},
      {"ipc://localhost/get_debug_mode", "POST", "http://localhost:8080", "{}", 403, "http://localhost:8080"},
      {"ipc://localhost/get_debug_mode", "POST", "tessavo://localhost.evil", "{}", 403, "origin"},
      {"ipc://localhost/get_debug_mode", "POST", "null", "{}", 403, "origin"},
      {"ipc://localhost/get_debug_mode", "POST", "tessavo://devtools", "{}", 403, "tessavo://devtools"},
      {"ipc://localhost/get_debug_mode", "GET", "tessavo://localhost", "", 400, "POST"},
      {"ipc://localhost/", "POST", "tessavo://localhost", "{}", 400, "malformed command name"},
      {"ipc://localhost/bad%zz", "POST", "tessavo://localhost", "{}", 400, "malformed command name"},
      {"ipc://other/x", "POST", "tessavo://localhost", "{}", 400, "malformed"},
      {"ipc://localhost/get_debug_mode", "POST", "tessavo://localhost", "{oops", 400,
       "invalid args for command `get_debug_mode`"},
      {"ipc://localhost/get_debug_mode", "POST", "tessavo://localhost", "[1]", 400, "expected a map"},
      {"ipc://localhost/get_debug_mode", "POST", "tessavo://localhost", "\"text\"", 400, "expected a map"},
      {"ipc://localhost/get_debug_mode", "POST", "tessavo://localhost", deep, 400, "invalid args"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri + " " + c.body.substr(0, 10));
    std::optional<std::string_view> origin;
    if (c.origin) origin = *c.origin;
    auto read = read_ipc_request(c.uri, c.method, origin, c.body);
    ASSERT_TRUE(std::holds_alternative<IpcAnswer>(read));
    const IpcAnswer& answer = std::get<IpcAnswer>(read);
    EXPECT_EQ(answer.status, c.status);
    ASSERT_TRUE(answer.body.is_string());
    EXPECT_NE(answer.body.get<std::string>().find(c.text), std::string::npos) << answer.body;
  }
}

}  // namespace
}  // namespace tessavo::shell
