#include "ios/webinspector/wir_messages.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "ios/length_prefix.hpp"
#include "ios/webinspector/wir_vocabulary.hpp"

namespace tessavo::ios::webinspector {

namespace {

void set_page_address_head(plist_t dict, const WirPageAddress& page) {
  dict_set_string(dict, wir_key::kApplicationIdentifier, page.application_id);
  dict_set_string(dict, wir_key::kConnectionIdentifier, page.connection_id);
  dict_set_uint(dict, wir_key::kPageIdentifier, page.page_id);
  dict_set_string(dict, wir_key::kSender, page.sender_id);
}

// Data in a dump is shown by size and its first bytes: socket data can run to megabytes.
constexpr std::size_t kDumpedDataBytes = 64;

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string debug_notation(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN:
      return fmt::format("Boolean({})", *bool_value(node));
    case PLIST_UINT:
      return fmt::format("Integer({})", *integer_bits(node));
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return fmt::format("Real({})", value);
    }
    case PLIST_STRING:
      return fmt::format("String({})", quoted_text(*string_value(node)));
    case PLIST_DATA: {
      const std::string bytes = *data_value(node);
      std::string hex;
      for (std::size_t k = 0; k < bytes.size() && k < kDumpedDataBytes; ++k) {
        hex += fmt::format("{:02x}", static_cast<std::uint8_t>(bytes[k]));
      }
      if (bytes.size() > kDumpedDataBytes) hex += "\u2026";
      return fmt::format("Data({} bytes: {})", bytes.size(), hex);
    }
    case PLIST_DATE: {
      auto seconds = date_unix_seconds(node);
      return seconds ? fmt::format("Date({})", *seconds) : std::string("Date(?)");
    }
    case PLIST_ARRAY: {
      std::string out = "Array([";
      for (std::uint32_t k = 0; k < array_size(node); ++k) {
        if (k > 0) out += ", ";
        out += debug_notation(array_item(node, k));
      }
      return out + "])";
    }
    case PLIST_DICT: {
      std::string out = "Dictionary({";
      DictCursor cursor(node);
      bool first = true;
      while (auto member = cursor.next()) {
        if (!first) out += ", ";
        first = false;
        out += quoted_text(member->first) + ": " + debug_notation(member->second);
      }
      return out + "})";
    }
    case PLIST_UID: {
      std::uint64_t value = 0;
      plist_get_uid_val(node, &value);
      return fmt::format("Uid({})", value);
    }
    default:
      return "Unknown()";
  }
}

}  // namespace

Plist report_identifier_argument(std::string_view connection_id) {
  Plist argument = new_dict();
  dict_set_string(argument.get(), wir_key::kConnectionIdentifier, connection_id);
  return argument;
}

Plist get_connected_applications_argument(std::string_view connection_id) {
  return report_identifier_argument(connection_id);
}

Plist forward_get_listing_argument(std::string_view connection_id, std::string_view application_id) {
  Plist argument = new_dict();
  dict_set_string(argument.get(), wir_key::kConnectionIdentifier, connection_id);
  dict_set_string(argument.get(), wir_key::kApplicationIdentifier, application_id);
  return argument;
}

Plist forward_socket_setup_argument(const WirPageAddress& page) {
  Plist argument = new_dict();
  set_page_address_head(argument.get(), page);
  dict_set_bool(argument.get(), wir_key::kAutomaticallyPause, false);
  return argument;
}

Plist forward_socket_data_argument(const WirPageAddress& page, std::string_view data) {
  Plist argument = new_dict();
  set_page_address_head(argument.get(), page);
  plist_dict_set_item(argument.get(), wir_key::kSocketData,
                      plist_new_data(data.data(), static_cast<std::uint64_t>(data.size())));
  return argument;
}

Plist forward_did_close_argument(const WirPageAddress& page) {
  return forward_socket_setup_argument(page);
}

Result<std::string> encode_wir_frame(std::string_view selector, Plist argument) {
  Plist message = new_dict();
  dict_set_string(message.get(), wir_key::kSelector, selector);
  dict_set(message.get(), wir_key::kArgument, std::move(argument));
  char* bytes = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(message.get(), &bytes, &length);
  if (bytes == nullptr) return make_error("the message cannot be written as a binary property list");
  std::string frame = encode_length_prefixed(std::string_view(bytes, length));
  plist_to_bin_free(bytes);
  return frame;
}

WirArgument::WirArgument() : owner_(new_dict()), dict_(owner_.get()) {}

Result<WirMessage> decode_wir_body(std::string_view body) {
  auto parsed = parse_plist(body);
  if (!parsed.ok()) return make_error(parsed.error());
  Plist root = std::move(parsed).value();
  if (!is_dict(root.get())) return make_error("message was not a dictionary");
  WirMessage message;
  message.selector = string_value(dict_get(root.get(), wir_key::kSelector)).value_or(std::string());
  plist_t argument = dict_get(root.get(), wir_key::kArgument);
  if (is_dict(argument)) message.argument = WirArgument(std::move(root), argument);
  return message;
}

std::optional<std::string> page_sent_data(const WirMessage& message) {
  if (message.selector != wir_selector::kApplicationSentData) return std::nullopt;
  return data_value(dict_get(message.argument.get(), wir_key::kMessageData));
}

std::string wir_debug_dump(const WirMessage& message) {
  std::string out = fmt::format("<- {}\n", message.selector);
  DictCursor cursor(message.argument.get());
  while (auto member = cursor.next()) {
    out += fmt::format("     {} = {}\n", member->first, debug_notation(member->second));
  }
  return out;
}

bool wir_debug_enabled() {
  return std::getenv("VQZ_IOS_DEBUG") != nullptr;
}

}  // namespace tessavo::ios::webinspector
