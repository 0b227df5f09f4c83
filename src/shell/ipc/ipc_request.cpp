#include "src/shell/ipc/ipc_request.hpp"

#include "src/shell/assets/asset_request.hpp"
#include "src/shell/assets/percent_decoding.hpp"

namespace tessavo::shell {
namespace {

IpcAnswer rejection(int status, std::string text) {
  return {status, Json(std::move(text))};
}

}  // namespace

std::variant<IpcCall, IpcAnswer> read_ipc_request(std::string_view uri, std::string_view method,
                                                  std::optional<std::string_view> origin,
                                                  std::string_view body) {
  if (!origin || *origin != kAppOrigin) {
    return rejection(403, "calls are only accepted from the application's own pages (origin " +
                              std::string(origin.value_or("none")) + ")");
  }
  constexpr std::string_view prefix = "ipc://localhost/";
  if (uri.substr(0, prefix.size()) != prefix) return rejection(400, "malformed command address");
  std::string_view encoded = uri.substr(prefix.size());
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  std::optional<std::string> key = percent_decode_strict(encoded);
  if (!key || key->empty() || key->find('\0') != std::string::npos)
    return rejection(400, "malformed command name");
  if (method != "POST") return rejection(400, "command `" + *key + "` must be called with POST");
  if (body.size() > kMaxIpcBody)
    return rejection(400, "invalid args for command `" + *key + "`: body too large");

  Json args = Json::object();
  if (!body.empty()) {
    Result<Json> parsed = parse_json(body);
    if (!parsed.ok()) return rejection(400, "invalid args for command `" + *key + "`: " + parsed.error());
    if (!parsed.value().is_object()) {
      return rejection(400,
                       "invalid args for command `" + *key + "`: " + invalid_type(parsed.value(), "a map"));
    }
    args = std::move(parsed.value());
  }
  return IpcCall{std::move(*key), std::move(args)};
}

}  // namespace tessavo::shell
