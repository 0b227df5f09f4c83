#include "android/apk/manifest_xml_writer.hpp"

#include <string_view>

namespace tessavo::android::apk {

namespace {

void append_escaped(std::string_view value, std::string& output) {
  for (char c : value) {
    switch (c) {
      case '&':
        output += "&amp;";
        break;
      case '<':
        output += "&lt;";
        break;
      case '>':
        output += "&gt;";
        break;
      case '"':
        output += "&quot;";
        break;
      default:
        output += c;
    }
  }
}

// A "]]>" inside the text would end the section early: it is split over two sections instead.
void append_cdata(std::string_view text, std::string& output) {
  constexpr std::string_view kEnd = "]]>";
  output += "<![CDATA[";
  for (std::size_t end; (end = text.find(kEnd)) != std::string_view::npos;) {
    output.append(text.substr(0, end));
    output += "]]]]><![CDATA[>";
    text.remove_prefix(end + kEnd.size());
  }
  output.append(text);
  output += "]]>";
}

}  // namespace

void write_manifest_xml(const ManifestNode& node, std::string& output, unsigned depth) {
  const std::string indent(2 * static_cast<std::size_t>(depth), ' ');
  if (const auto* text = std::get_if<ManifestText>(&node.value)) {
    output += indent;
    append_cdata(text->text, output);
    output += '\n';
    return;
  }
  const auto& element = std::get<ManifestElement>(node.value);
  output += indent;
  output += '<';
  output += element.name;
  for (const auto& [name, value] : element.attributes) {
    output += ' ';
    output += name;
    output += "=\"";
    append_escaped(value, output);
    output += '"';
  }
  if (element.children.empty()) {
    output += "/>\n";
    return;
  }
  output += ">\n";
  for (const auto& child : element.children) write_manifest_xml(child, output, depth + 1);
  output += indent;
  output += "</";
  output += element.name;
  output += ">\n";
}

}  // namespace tessavo::android::apk
