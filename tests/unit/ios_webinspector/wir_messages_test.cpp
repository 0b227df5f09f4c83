#include "ios/webinspector/wir_messages.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "ios/webinspector/wir_vocabulary.hpp"

namespace tessavo::ios::webinspector {
namespace {

// "key:kind" for each member, in order.
std::vector<std::string> member_shapes(plist_t dict) {
  std::vector<std::string> out;
  DictCursor cursor(dict);
  while (auto member = cursor.next()) {
    const char* kind = "other";
    switch (plist_get_node_type(member->second)) {
      case PLIST_STRING:
        kind = "string";
        break;
      case PLIST_UINT:
        kind = "integer";
        break;
      case PLIST_BOOLEAN:
        kind = "boolean";
        break;
      case PLIST_DATA:
        kind = "data";
        break;
      default:
        break;
    }
    out.push_back(member->first + ":" + kind);
  }
  return out;
}

TEST(WirMessages, ArgumentsHaveTheirMembersInOrder) {
  const WirPageAddress page{"PID:42", "CONN", 7, "SENDER"};
  const std::vector<std::string> page_head = {"WIRApplicationIdentifierKey:string",
                                              "WIRConnectionIdentifierKey:string",
                                              "WIRPageIdentifierKey:integer", "WIRSenderKey:string"};
  const auto with = [&](const char* last) {
    auto shapes = page_head;
    shapes.push_back(last);
    return shapes;
  };
  const struct {
    const char* name;
    Plist argument;
    std::vector<std::string> shapes;
  } cases[] = {
      {"report identifier", report_identifier_argument("CONN"), {"WIRConnectionIdentifierKey:string"}},
      {"connected applications",
       get_connected_applications_argument("CONN"),
       {"WIRConnectionIdentifierKey:string"}},
      {"get listing",
       forward_get_listing_argument("CONN", "PID:42"),
       {"WIRConnectionIdentifierKey:string", "WIRApplicationIdentifierKey:string"}},
      {"socket setup", forward_socket_setup_argument(page), with("WIRAutomaticallyPause:boolean")},
      {"socket data", forward_socket_data_argument(page, "{}"), with("WIRSocketDataKey:data")},
      {"did close", forward_did_close_argument(page), with("WIRAutomaticallyPause:boolean")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(member_shapes(c.argument.get()), c.shapes);
  }
  Plist data = forward_socket_data_argument(page, std::string("a\0b", 3));
  EXPECT_EQ(data_value(dict_get(data.get(), wir_key::kSocketData)), std::string("a\0b", 3));
  EXPECT_EQ(integer_bits(dict_get(data.get(), wir_key::kPageIdentifier)), 7u);
  Plist setup = forward_socket_setup_argument(page);
  EXPECT_EQ(bool_value(dict_get(setup.get(), wir_key::kAutomaticallyPause)), false);
}

TEST(WirMessages, FrameIsALengthAndABinaryPropertyList) {
  auto frame = encode_wir_frame(wir_selector::kForwardGetListing, forward_get_listing_argument("C", "A"));
  ASSERT_TRUE(frame.ok()) << frame.error();
  const std::string& bytes = frame.value();
  ASSERT_GT(bytes.size(), 12u);
  const std::uint32_t length = (std::uint32_t{static_cast<std::uint8_t>(bytes[0])} << 24) |
                               (std::uint32_t{static_cast<std::uint8_t>(bytes[1])} << 16) |
                               (std::uint32_t{static_cast<std::uint8_t>(bytes[2])} << 8) |
                               static_cast<std::uint8_t>(bytes[3]);
  EXPECT_EQ(length, bytes.size() - 4);
  EXPECT_EQ(bytes.substr(4, 8), "bplist00");

  auto parsed = parse_plist(std::string_view(bytes).substr(4));
  ASSERT_TRUE(parsed.ok());
  DictCursor cursor(parsed.value().get());
  EXPECT_EQ(next_dictionary_key(cursor), std::optional<std::string>("__selector"));
  EXPECT_EQ(next_dictionary_key(cursor), std::optional<std::string>("__argument"));
  auto message = decode_wir_body(std::string_view(bytes).substr(4));
  ASSERT_TRUE(message.ok()) << message.error();
  EXPECT_EQ(message.value().selector, "_rpc_forwardGetListing:");
  EXPECT_EQ(
      member_shapes(message.value().argument.get()),
      (std::vector<std::string>{"WIRConnectionIdentifierKey:string", "WIRApplicationIdentifierKey:string"}));
}

std::string xml_message(const std::string& members) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + members +
         "</dict></plist>";
}

TEST(WirMessages, ReadsBodiesAndFallsBackForMissingParts) {
  const struct {
    const char* name;
    std::string body;
    const char* selector;
    std::vector<std::string> argument;
  } cases[] = {
      {"XML with both parts",
       xml_message("<key>__selector</key><string>_rpc_applicationSentData:</string>"
                   "<key>__argument</key><dict><key>WIRMessageDataKey</key><data>e30=</data></dict>"),
       "_rpc_applicationSentData:",
       {"WIRMessageDataKey:data"}},
      {"no selector", xml_message("<key>__argument</key><dict/>"), "", {}},
      {"selector not text", xml_message("<key>__selector</key><integer>3</integer>"), "", {}},
      {"argument missing", xml_message("<key>__selector</key><string>s:</string>"), "s:", {}},
      {"argument not a dictionary",
       xml_message("<key>__selector</key><string>s:</string><key>__argument</key><array/>"),
       "s:",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto message = decode_wir_body(c.body);
    ASSERT_TRUE(message.ok()) << message.error();
    EXPECT_EQ(message.value().selector, c.selector);
    ASSERT_TRUE(is_dict(message.value().argument.get()));
    EXPECT_EQ(member_shapes(message.value().argument.get()), c.argument);
  }
}

std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(k, 2)), nullptr, 16)));
  return out;
}

TEST(WirMessages, AUtf16StringHoldingANulByteReadsBackWhole) {
  // Python's plistlib: {"__selector": "s:", "__argument": {"WIRTitleKey": "\u00e9\0b"}}, binary, where
  // the title is a UTF-16 string. libplist keeps its full length; a copy of it would not.
  const std::string body = from_hex(
      "62706c6973743030d2010203045a5f5f73656c6563746f725a5f5f617267756d656e7452733ad105065b5749525469746c654b"
      "6579"
      "6300e900000062080d1823262935000000000000010100000000000000070000000000000000000000000000003c");
  auto message = decode_wir_body(body);
  ASSERT_TRUE(message.ok()) << message.error();
  EXPECT_EQ(message.value().selector, "s:");
  EXPECT_EQ(string_value(dict_get(message.value().argument.get(), wir_key::kTitle)),
            std::string("\xc3\xa9\0b", 4));
}

TEST(WirMessages, RefusesBodiesThatAreNoDictionary) {
  const struct {
    const char* name;
    std::string body;
    const char* error;
  } cases[] = {
      {"empty frame", "", "empty property list"},
      {"an array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>",
       "message was not a dictionary"},
      {"broken binary", "bplist00\x01\x02", "does not hold together"},
      {"not a property list", "hello", "not a valid XML property list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto message = decode_wir_body(c.body);
    ASSERT_FALSE(message.ok());
    EXPECT_NE(message.error().find(c.error), std::string::npos) << message.error();
  }
}

TEST(WirMessages, DumpShowsSelectorAndEachMemberInOrder) {
  auto message = decode_wir_body(xml_message(
      "<key>__selector</key><string>_rpc_reportConnectedApplicationList:</string><key>__argument</key><dict>"
      "<key>WIRTitleKey</key><string>a \"b\"</string><key>WIRPageIdentifierKey</key><integer>5</integer>"
      "<key>WIRIsApplicationProxyKey</key><false/><key>WIRMessageDataKey</key><data>e30=</data>"
      "<key>WIRListingKey</key><dict><key>1</key><string>x</string></dict></dict>"));
  ASSERT_TRUE(message.ok()) << message.error();
  EXPECT_EQ(wir_debug_dump(message.value()),
            "<- _rpc_reportConnectedApplicationList:\n"
            "     WIRTitleKey = String(\"a \\\"b\\\"\")\n"
            "     WIRPageIdentifierKey = Integer(5)\n"
            "     WIRIsApplicationProxyKey = Boolean(false)\n"
            "     WIRMessageDataKey = Data(2 bytes: 7b7d)\n"
            "     WIRListingKey = Dictionary({\"1\": String(\"x\")})\n");
}

TEST(WirMessages, DebugSwitchIsReadEachTimeAndAnEmptyValueCounts) {
  const char* saved = std::getenv("VQZ_IOS_DEBUG");
  const std::string saved_value = saved ? saved : "";
  unsetenv("VQZ_IOS_DEBUG");
  EXPECT_FALSE(wir_debug_enabled());
  setenv("VQZ_IOS_DEBUG", "", 1);
  EXPECT_TRUE(wir_debug_enabled());
  unsetenv("VQZ_IOS_DEBUG");
  EXPECT_FALSE(wir_debug_enabled());
  if (saved) setenv("VQZ_IOS_DEBUG", saved_value.c_str(), 1);
}

}  // namespace
}  // namespace tessavo::ios::webinspector
