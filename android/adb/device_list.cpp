#include "android/adb/device_list.hpp"

#include "common/utf8.hpp"

namespace tessavo::android {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

std::vector<std::string> tokens_of(std::string_view line) {
  std::vector<std::string> tokens;
  const std::string line_text(line);
  const std::string trimmed = trim_unicode_whitespace(line_text);
  std::size_t i = 0;
  while (i < trimmed.size()) {
    while (i < trimmed.size() && is_blank(trimmed[i])) ++i;
    std::size_t start = i;
    while (i < trimmed.size() && !is_blank(trimmed[i])) ++i;
    if (i > start) tokens.emplace_back(trimmed.substr(start, i - start));
  }
  return tokens;
}

}  // namespace

std::vector<AdbDevice> parse_adb_devices_output(std::string_view text) {
  std::vector<AdbDevice> devices;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string trimmed = trim_unicode_whitespace(std::string(line));
    if (trimmed.empty() || trimmed.starts_with("List of devices")) continue;
    std::vector<std::string> tokens = tokens_of(trimmed);
    if (tokens.size() < 2) continue;
    AdbDevice device{tokens[0], tokens[1], std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    for (std::size_t k = 2; k < tokens.size(); ++k) {
      const std::size_t colon = tokens[k].find(':');
      if (colon == std::string::npos) continue;
      const std::string key = tokens[k].substr(0, colon);
      std::string value = tokens[k].substr(colon + 1);
      if (key == "product") {
        device.product = std::move(value);
      } else if (key == "model") {
        device.model = std::move(value);
      } else if (key == "device") {
        device.device = std::move(value);
      } else if (key == "transport_id") {
        device.transport_id = std::move(value);
      }
    }
    devices.push_back(std::move(device));
  }
  return devices;
}

Json to_json(const AdbDevice& device) {
  Json out = Json::object();
  out["serial"] = device.serial;
  out["state"] = device.state;
  out["product"] = optional_json(device.product);
  out["model"] = optional_json(device.model);
  out["device"] = optional_json(device.device);
  out["transport_id"] = optional_json(device.transport_id);
  return out;
}

}  // namespace tessavo::android
