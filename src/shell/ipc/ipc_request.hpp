#pragma once
// Reading a command call that a page sent to "ipc://localhost/<key>".
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json.hpp"

namespace tessavo::shell {

struct IpcCall {
  std::string key;  // "get_machine_id" or "plugin:store|load"
  Json args;        // always an object
};

struct IpcAnswer {
  int status;  // 200, 400, 403, 404
  Json body;
};

inline constexpr std::size_t kMaxIpcBody = 64u << 20;

// A call, or the answer that refuses it: 403 for any origin but the app's own (the Origin header
// that the web view sets), 400 for a bad method, key or body.
std::variant<IpcCall, IpcAnswer> read_ipc_request(std::string_view uri, std::string_view method,
                                                  std::optional<std::string_view> origin,
                                                  std::string_view body);

}  // namespace tessavo::shell
